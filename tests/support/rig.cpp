/*
 * Builds and drives a rig for whole-program tests: a temporary folder with dev and work
 * subfolders, a shared or private Xvfb display, a simulator on the link path, camera clips made
 * with ffmpeg, and the testbed program started with its DISPLAY and XDG_RUNTIME_DIR. Rig_create
 * must come first, because every path used later is derived from root. The started processes live
 * in the Rig's ChildProcess fields, and Rig_destroy stops them before it removes the folder.
 * Window calls find the visible window named "result" through xdotool on rig->display, so they
 * work only after a start has set it. Video_probe reads ffprobe's one-line CSV into VideoFacts.
 */
#include "tests/support/rig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

const char *const RIG_TESTBED = DIALCAM_TESTBED_PATH;
const char *const RIG_SIMULATOR = DIALCAM_SIMULATOR_PATH;
const char *const RIG_ELM327_SIMULATOR = DIALCAM_ELM327_SIMULATOR_PATH;

// The shared server behind Rig_display. It is kept for the whole test process and stopped at exit.
static ChildProcess xvfb;

static void Rig_stopDisplay(void)
{
    Process_stop(&xvfb);
}

std::string Rig_startOwnDisplay(ChildProcess *server, const std::string &folder)
{
    // -displayfd makes the server pick a free display number and print it.
    // The screen is wide enough for the whole window with its toolbar, so
    // that a screenshot holds the whole image. -noreset: a server resets when
    // its last client leaves, and a connection made during the reset fails;
    // the tests' own short-lived clients (xdotool) would otherwise make the
    // program's start fail at random.
    if (!Process_start(server, {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten",
                                "tcp", "-noreset"},
                       folder, {}, "xvfb"))
        return "";
    // With -displayfd 1 the number goes to standard output, which is the xvfb output file in
    // folder. The first newline marks the number as complete.
    if (!File_waitForText(server->stdoutPath, "\n", 10000))
        return "";
    std::string number = File_read(server->stdoutPath);
    // Keeps only the text before that newline; for example, "99\n" gives ":99".
    number.erase(number.find('\n'));
    return ":" + number;
}

std::string Rig_display(void)
{
    // Cached across calls. tried is set before the start, so a failed start is not retried and
    // every later call returns the same empty result.
    static std::string display;
    static bool tried = false;
    if (tried)
        return display;
    tried = true;
    display = Rig_startOwnDisplay(&xvfb, Folder_makeTemporary());
    // Registers the stop at exit only when a server was started.
    if (!display.empty())
        atexit(Rig_stopDisplay);
    return display;
}

bool Rig_create(Rig *rig)
{
    rig->root = Folder_makeTemporary();
    if (rig->root.empty())
        return false;
    rig->devices = rig->root + "/dev";
    rig->work = rig->root + "/work";
    rig->simLog = rig->root + "/sim.log";
    // The error_code overload reports failure through the return value instead of throwing. The &&
    // skips the work folder once dev has failed.
    std::error_code failed;
    return std::filesystem::create_directories(rig->devices, failed) &&
           std::filesystem::create_directories(rig->work, failed);
}

void Rig_destroy(Rig *rig)
{
    // Every child is ended, even when the folder is kept, so no process started by the rig
    // outlives the test.
    Process_stop(&rig->program);
    Process_stop(&rig->cameraFeed);
    Process_stop(&rig->sim);
    // HasFailure covers every failure of the current test so far, including SetUp's. In that case
    // the folder and the logs in it stay for inspection.
    if (::testing::Test::HasFailure()) {
        fprintf(stderr, "kept the failed test's files in %s\n", rig->root.c_str());
        return;
    }
    Folder_remove(rig->root);
}

bool Rig_startSimulator(Rig *rig, const std::vector<std::string> &options)
{
    return Rig_startSimulatorAt(rig, rig->devices + "/COM2", options);
}

// Both simulators take the same --link and --log and say "ready".
static bool Rig_startSimulatorProgram(Rig *rig, const char *program, const std::string &linkPath,
                                      const std::vector<std::string> &options)
{
    // The simulator runs in root, so its output files, named with the prefix sim, land beside
    // sim.log rather than in the program's work folder.
    std::vector<std::string> argv = {program, "--link", linkPath, "--log", rig->simLog};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!Process_start(&rig->sim, argv, rig->root, {}, "sim"))
        return false;
    // Waits up to 10 s for "ready" on the simulator's standard output. Returns false both when the
    // word never comes and when the start failed.
    return File_waitForText(rig->sim.stdoutPath, "ready", 10000);
}

bool Rig_startSimulatorAt(Rig *rig, const std::string &linkPath, const std::vector<std::string> &options)
{
    return Rig_startSimulatorProgram(rig, RIG_SIMULATOR, linkPath, options);
}

bool Rig_startElm327Simulator(Rig *rig, const std::vector<std::string> &options)
{
    return Rig_startSimulatorProgram(rig, RIG_ELM327_SIMULATOR, rig->devices + "/COM2", options);
}

// Writes a clip of `pattern` (MJPG AVI) to `path`; `length` is an ffmpeg
// output option such as "-t 30" or "-frames:v 10".
static bool Rig_writeClip(const std::string &path, const std::string &pattern, const std::string &length)
{
    // -y overwrites an existing file, and -nostdin keeps ffmpeg from reading the terminal. lavfi
    // takes pattern as a generated source.
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + pattern + "' " + length +
                          " -c:v mjpeg -q:v 5 -f avi '" + path + "'";
    // Succeeds only when the shell and ffmpeg exit with 0.
    return system(command.c_str()) == 0;
}

bool Rig_makeCamera(Rig *rig, const std::string &pattern, double seconds)
{
    char length[64];
    // A seconds value of 2.5 gives "-t 2.500", so millisecond precision is kept.
    snprintf(length, sizeof length, "-t %.3f", seconds);
    return Rig_writeClip(rig->devices + "/video0", pattern, length);
}

bool Rig_plugInCamera(Rig *rig, const std::string &pattern, double seconds)
{
    char length[64];
    snprintf(length, sizeof length, "-t %.3f", seconds);
    // The clip is written beside dev first, so the program never sees a half-written video0. dev
    // lies inside root, so the rename replaces video0 in one step.
    std::string clip = rig->root + "/plugged-in-camera.avi";
    return Rig_writeClip(clip, pattern, length) && rename(clip.c_str(), (rig->devices + "/video0").c_str()) == 0;
}

bool Rig_makeStuckCamera(Rig *rig, const std::string &pattern, int frames)
{
    std::string clip = rig->root + "/stuck-camera.avi";
    std::string pipePath = rig->devices + "/video0";
    if (!Rig_writeClip(clip, pattern, "-frames:v " + std::to_string(frames)))
        return false;
    // mkfifo fails when video0 already exists, for instance after Rig_makeCamera, so a stuck
    // camera has to be the rig's first camera.
    if (mkfifo(pipePath.c_str(), 0644) != 0)
        return false;
    // Descriptor 3 holds the pipe open after the clip, through the sleep.
    std::string feed = "exec 3>'" + pipePath + "'; cat '" + clip + "' >&3; exec sleep 600";
    // Returns once the shell has started. The feed runs on until Rig_destroy stops it.
    return Process_start(&rig->cameraFeed, {"/bin/sh", "-c", feed}, rig->root, {}, "camera");
}

static bool Rig_startTestbed(Rig *rig, bool withDisplay, const std::vector<std::string> &env, bool piped,
                             const std::vector<std::string> &options = {})
{
    std::vector<std::string> environment = env;
    bool displayGiven = false;
    rig->display.clear();
    // Scans the caller's entries; when there are several DISPLAY entries, the last one becomes
    // rig->display.
    for (const std::string &entry : env)
        if (entry.rfind("DISPLAY=", 0) == 0) {
            // The caller's own DISPLAY, for instance one where no server runs.
            displayGiven = true;
            rig->display = entry.substr(strlen("DISPLAY="));
        }
    // When no DISPLAY is given and withDisplay is false, rig->display stays cleared and the
    // program gets a DISPLAY entry with nothing after it.
    if (!displayGiven && withDisplay) {
        rig->display = Rig_display();
        if (rig->display.empty())
            return false;
    }
    // A given DISPLAY is already in environment, so it is not added a second time.
    if (!displayGiven)
        environment.push_back("DISPLAY=" + rig->display);
    // Each rig gets its own runtime folder, its root.
    environment.push_back("XDG_RUNTIME_DIR=" + rig->root);
    // The device folder is the testbed's first argument. The program runs in work, so its files
    // land there, with its output files named by outputPrefix.
    std::vector<std::string> argv = {RIG_TESTBED, rig->devices};
    argv.insert(argv.end(), options.begin(), options.end());
    if (piped)
        return Process_startPiped(&rig->program, argv, rig->work, environment, rig->outputPrefix);
    return Process_start(&rig->program, argv, rig->work, environment, rig->outputPrefix);
}

bool Rig_startProgram(Rig *rig, bool withDisplay, const std::vector<std::string> &env,
                      const std::vector<std::string> &options)
{
    return Rig_startTestbed(rig, withDisplay, env, false, options);
}

bool Rig_startProgramPiped(Rig *rig)
{
    return Rig_startTestbed(rig, true, {}, true);
}

// The window once it is mapped: the toolkit creates it some time before it
// shows it, and a key sent in between is lost.
static std::string Rig_windowId(Rig *rig)
{
    // --onlyvisible matches only a mapped window. The name pattern is anchored, so only "result"
    // itself matches, and head keeps the first id when several windows do.
    std::string command = "DISPLAY=" + rig->display + " xdotool search --onlyvisible --name '^result$' 2>/dev/null | head -n 1";
    std::string id = Shell_run(command);
    // Strips the trailing newline so the id can be spliced into the following xdotool or import
    // command.
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

bool Rig_waitForWindow(Rig *rig, int timeoutMs)
{
    double deadline = TestClock_ms() + timeoutMs;
    // Polls every 50 ms. The deadline is checked only after a failed search, so even a zero
    // timeout searches once.
    while (Rig_windowId(rig).empty()) {
        if (TestClock_ms() >= deadline || rig->program.ended)
            return false;
        // A non-blocking wait updates program.ended, so a program that has exited ends the loop at
        // the next pass instead of at the deadline.
        Process_wait(&rig->program, 0);
        TestClock_sleepMs(50);
    }
    return true;
}

bool Rig_sendKey(Rig *rig, const std::string &key)
{
    std::string id = Rig_windowId(rig);
    if (id.empty())
        return false;
    // There is no window manager under Xvfb: focus the window directly.
    std::string command = "DISPLAY=" + rig->display + " xdotool windowfocus " + id + " key " + key;
    int status = 0;
    Shell_run(command + " 2>/dev/null", &status);
    return status == 0;
}

bool Rig_screenshot(Rig *rig, const std::string &path)
{
    std::string id = Rig_windowId(rig);
    if (id.empty())
        return false;
    // The png: prefix makes import write PNG whatever the extension of path. Both the exit status
    // and the file's existence are checked.
    std::string command = "DISPLAY=" + rig->display + " import -window " + id + " 'png:" + path + "' 2>/dev/null";
    int status = 0;
    Shell_run(command, &status);
    return status == 0 && File_exists(path);
}

std::string Rig_programOut(const Rig *rig)
{
    return File_read(rig->program.stdoutPath);
}

std::string Rig_programErr(const Rig *rig)
{
    return File_read(rig->program.stderrPath);
}

static double Video_parseRate(const std::string &rate)
{
    // For example, "30000/1001" gives 29.97..., "25" gives 25, and a zero denominator such as
    // "0/0" gives 0 instead of a division by zero.
    size_t slash = rate.find('/');
    if (slash == std::string::npos)
        return atof(rate.c_str());
    double denominator = atof(rate.c_str() + slash + 1);
    return denominator > 0 ? atof(rate.c_str()) / denominator : 0.0;
}

VideoFacts Video_probe(const std::string &path)
{
    VideoFacts facts;
    // -count_frames makes ffprobe decode the stream, so nb_read_frames counts the frames that
    // decode, while nb_frames is what the header states. csv=p=0 prints bare values.
    std::string command =
        "ffprobe -v error -count_frames -select_streams v "
        "-show_entries stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames -of csv=p=0 '" + path +
        "' 2>/dev/null";
    std::string line = Shell_run(command);
    char codec[64] = "", rate[64] = "", headerFrames[64] = "";
    int width = 0, height = 0;
    long frames = -1;
    // nb_frames is "N/A" when the header states no count.
    if (sscanf(line.c_str(), "%63[^,],%d,%d,%63[^,],%63[^,],%ld", codec, &width, &height, rate, headerFrames,
               &frames) >= 4) {
        facts.codec = codec;
        facts.width = width;
        facts.height = height;
        facts.frameRate = Video_parseRate(rate);
        facts.frames = frames;
        char *end = nullptr;
        // The value is taken only when the whole field is a number, so "N/A" leaves -1.
        long stated = strtol(headerFrames, &end, 10);
        if (end != headerFrames && *end == '\0')
            facts.headerFrames = stated;
    }
    return facts;
}

bool Video_isFinished(const VideoFacts &facts)
{
    // 150 decoded frames with a header count of 150 pass. A header without a count (-1) fails, and
    // so does a file that does not decode (codec empty or frames not above 0).
    return !facts.codec.empty() && facts.frames > 0 && facts.headerFrames == facts.frames;
}
