// The recording under the faults a car, a service manager and a careless
// shell give it: standard streams closed, a second dialcam in the same
// folder, a file size limit, a symbolic link in the recording's place, a
// small disk that fills up with kept drives on it, the working folder
// removed while recording.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "tests/support/rig.h"
#include "tests/support/run_checks.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_clock.h"

namespace {

// The names in a folder, hidden ones (the lock file) left out.
int CountOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class FieldFaults : public RigTest {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    }
    void TearDown() override
    {
        Process_stop(&rig.program);
        SmallDisk_unmount(&disk);
        RigTest::TearDown();
    }

    void start(const std::string &pattern = "testsrc2=size=320x240:rate=30", double seconds = 60)
    {
        ASSERT_TRUE(Rig_makeCamera(&rig, pattern, seconds));
        ASSERT_TRUE(Rig_startProgram(&rig, true));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    }

    void waitForRate(void)
    {
        ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    }

    // Still showing two seconds on; then q ends it with status 0.
    void quitAndExpectZero(ChildProcess *program, Rig *on)
    {
        EXPECT_FALSE(Process_wait(program, 2000)) << File_read(program->stderrPath);
        ASSERT_TRUE(Rig_sendKey(on, "q"));
        ASSERT_TRUE(Process_wait(program, RUN_QUIT_BOUND_MS));
        EXPECT_EQ(Process_exitStatus(program), 0) << File_read(program->stderrPath);
        EXPECT_TRUE(Run_noCrashReport(File_read(program->stderrPath)));
    }

    // The recording in `folder` is finished, decodes whole (every frame the
    // header counts), and has a row for each frame, exactly.
    void expectFinishedPair(const std::string &folder, long minFrames = 10)
    {
        VideoFacts facts = Video_probe(folder + "/capture.avi");
        EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header "
                                             << facts.headerFrames;
        EXPECT_GE(facts.frames, minFrames);
        std::string header;
        int cutLines = 0;
        long rows = (long)Run_csvRows(folder + "/capture.csv", &header, &cutLines).size();
        EXPECT_EQ(cutLines, 0);
        EXPECT_EQ(rows, facts.frames) << "rows and frames";
    }

    SmallDisk disk;
};

// Started without some of its standard streams: the recording's files must
// not take their descriptors, so no console text lands in the video.
class ClosedStreams : public FieldFaults, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(ClosedStreams, VideoDecodesWholeWithoutConsoleText)
{
    rig.program.closedStreams = GetParam();
    start();
    // Past the measurement (5 s) and its rate line, which goes to standard
    // output: the file started anew holds rows from after the fifth second.
    double deadline = TestClock_ms() + 30000;
    for (;;) {
        std::string header;
        auto rows = Run_csvRows(rig.work + "/capture.csv", &header);
        if (rows.size() >= 20 && rows[0].size() > 1 && std::stol(rows[0][1]) > 5000)
            break;
        ASSERT_LT(TestClock_ms(), deadline) << "no recording at the measured rate";
        TestClock_sleepMs(200);
    }
    // The streams it was started without are /dev/null, not one of its
    // files (the camera, the lock, the recording).
    for (int stream : GetParam()) {
        char target[256] = "";
        std::string link = "/proc/" + std::to_string(rig.program.pid) + "/fd/" + std::to_string(stream);
        ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, length > 0 ? (size_t)length : 0), "/dev/null") << "descriptor " << stream;
    }
    quitAndExpectZero(&rig.program, &rig);
    expectFinishedPair(rig.work);
    EXPECT_EQ(File_read(rig.work + "/.dialcam.lock"), "");
    std::string video = File_read(rig.work + "/capture.avi");
    EXPECT_EQ(video.find("SSM_open"), std::string::npos) << "the init dump is in the video";
    EXPECT_EQ(video.find("ERROR"), std::string::npos);
}

std::string StreamsName(const ::testing::TestParamInfo<std::vector<int>> &info)
{
    const char *names[] = {"stdin", "stdout", "stderr"};
    std::string name;
    for (int stream : info.param)
        name += std::string(name.empty() ? "" : "And") + names[stream];
    return name;
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStreams, ::testing::Values(std::vector<int>{1, 2}, std::vector<int>{0, 1}),
                         StreamsName);

// A second dialcam in the same folder (with its own adapter and camera)
// records nothing there and says so; the first one's recording is intact.
TEST_F(FieldFaults, SecondInstanceInTheSameFolderRecordsNothing)
{
    start();
    waitForRate();
    Rig second;
    ASSERT_TRUE(Rig_create(&second));
    ASSERT_TRUE(Rig_startSimulator(&second, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&second, "color=c=red:size=320x240:rate=30", 60));
    second.work = rig.work;
    second.outputPrefix = "second";
    // On an X server of its own, so that its q goes to its own window.
    ChildProcess secondServer;
    std::string secondDisplay = Rig_startOwnDisplay(&secondServer, second.root);
    ASSERT_FALSE(secondDisplay.empty());
    ASSERT_TRUE(Rig_startProgram(&second, true, {"DISPLAY=" + secondDisplay}));
    EXPECT_TRUE(Rig_waitForWindow(&second, RUN_WINDOW_WAIT_MS)) << File_read(second.program.stderrPath);
    const std::string error = "ERROR: Another dialcam records in " + rig.work + "\n";
    EXPECT_TRUE(File_waitForText(second.program.stdoutPath, error, 15000)) << File_read(second.program.stdoutPath);
    quitAndExpectZero(&second.program, &second);
    std::string secondOut = File_read(second.program.stdoutPath);
    EXPECT_EQ(CountOf(secondOut, "ERROR"), 1) << secondOut;
    second.work = second.root + "/work";
    Rig_destroy(&second);
    Process_stop(&secondServer);

    quitAndExpectZero(&rig.program, &rig);
    EXPECT_EQ(CountOf(Rig_programOut(&rig), "ERROR"), 0) << Rig_programOut(&rig);
    std::set<std::string> names = Folder_names(rig.work);
    EXPECT_EQ(names, (std::set<std::string>{"capture.avi", "capture.csv", "program.err", "program.out", "second.err",
                                            "second.out"}));
    expectFinishedPair(rig.work);
}

// Under `ulimit -f` a write past the limit is refused (EFBIG) like one to a
// full disk: one ERROR line, both files finished, the program shows on.
TEST_F(FieldFaults, FileSizeLimitEndsTheRecordingNotTheProgram)
{
    rig.program.fileSizeLimit = 3 * 1024 * 1024;
    start();
    const std::string error = "ERROR: Could not write the video file capture.avi: File too large\n";
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, error, 30000)) << Rig_programOut(&rig);
    quitAndExpectZero(&rig.program, &rig);
    EXPECT_EQ(CountOf(Rig_programOut(&rig), "ERROR"), 1) << Rig_programOut(&rig);
    expectFinishedPair(rig.work);
}

// A symbolic link in the video's place is not written through: the file it
// names stays as it was, and nothing is recorded.
TEST_F(FieldFaults, SymlinkedVideoIsNotFollowed)
{
    const std::string target = rig.root + "/precious.txt";
    {
        FILE *file = fopen(target.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs("precious\n", file);
        fclose(file);
    }
    ASSERT_EQ(symlink(target.c_str(), (rig.work + "/capture.avi").c_str()), 0);
    start();
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, "ERROR: Cound not create a video file capture.avi\n", 15000))
        << Rig_programOut(&rig);
    quitAndExpectZero(&rig.program, &rig);
    EXPECT_EQ(CountOf(Rig_programOut(&rig), "ERROR"), 1) << Rig_programOut(&rig);
    EXPECT_EQ(File_read(target), "precious\n");
    struct stat info;
    ASSERT_EQ(lstat((rig.work + "/capture.avi").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(File_exists(rig.work + "/capture.csv"));
}

// A 30 MB disk with kept drives on it fills up: the oldest kept pair makes
// room and the recording goes on, without an ERROR line.
TEST_F(FieldFaults, FullSmallDiskFirstDeletesKeptDrives)
{
    std::string why;
    if (!SmallDisk_mount(&disk, SMALL_DISK_TMPFS, 30, rig.work, rig.root, &why))
        GTEST_SKIP() << "cannot mount a tmpfs disk for this test (" << why << "); it needs root";
    const char *stems[] = {"capture-20250101-120000", "capture-20250102-120000", "capture-20250103-120000"};
    const char *dates[] = {"2025-01-01 12:00", "2025-01-02 12:00", "2025-01-03 12:00"};
    for (int i = 0; i < 3; i++)
        for (const char *suffix : {".avi", ".csv"}) {
            std::string path = rig.work + "/" + stems[i] + suffix;
            std::string command = "head -c " + std::string(suffix[1] == 'a' ? "2M" : "4K") + " /dev/zero > '" +
                                  path + "' && touch -d '" + dates[i] + "' '" + path + "'";
            ASSERT_EQ(system(command.c_str()), 0) << command;
        }
    // Five frames a second of a dark picture: the room the kept pairs give
    // lasts long beyond the test.
    start("color=c=black:size=320x240:rate=5", 120);
    waitForRate();
    // A file that is not dialcam's takes the rest of the disk.
    Shell_run("head -c 100M /dev/zero > '" + rig.work + "/filler' 2>/dev/null");
    std::string header;
    size_t rowsAtFull = Run_csvRows(rig.work + "/capture.csv", &header).size();
    TestClock_sleepMs(3000);
    size_t rowsLater = Run_csvRows(rig.work + "/capture.csv", &header).size();
    EXPECT_GT(rowsLater, rowsAtFull + 10) << "the recording stopped when the disk filled";
    std::set<std::string> names = Folder_names(rig.work);
    EXPECT_EQ(names.count(std::string(stems[0]) + ".avi"), 0u) << "the oldest kept video is still there";
    EXPECT_EQ(names.count(std::string(stems[0]) + ".csv"), 0u);
    EXPECT_EQ(names.count(std::string(stems[2]) + ".avi"), 1u) << "the newest kept video went";
    quitAndExpectZero(&rig.program, &rig);
    EXPECT_EQ(CountOf(Rig_programOut(&rig), "ERROR"), 0) << Rig_programOut(&rig);
    expectFinishedPair(rig.work);
}

// The working folder is removed while recording: one ERROR line, and the
// program shows on until q.
TEST_F(FieldFaults, RemovedWorkingFolderIsReported)
{
    start();
    waitForRate();
    // The program's console file goes with the folder: it is read through
    // the process's own descriptor.
    const std::string out = "/proc/" + std::to_string(rig.program.pid) + "/fd/1";
    Shell_run("rm -rf '" + rig.work + "'");
    const std::string error = "ERROR: The recording capture.avi was removed\n";
    EXPECT_TRUE(File_waitForText(out, error, 10000)) << File_read(out);
    TestClock_sleepMs(2000);
    std::string printed = File_read(out);
    EXPECT_EQ(CountOf(printed, "ERROR"), 1) << printed;
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0);
}

}  // namespace
