// Test rig for whole-program tests: a virtual display, the ECU simulator on
// a pseudo-terminal, stand-in camera clips, and the testbed build of the
// program in a folder of its own.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"

// The display number of a shared Xvfb server, started on first use; empty
// when none could be started.
std::string Rig_display(void);

// Starts an X server of its own (for a test that ends it), with its files in
// `folder`. Returns its display, empty when it could not be started.
std::string Rig_startOwnDisplay(ChildProcess *server, const std::string &folder);

struct Rig {
    std::string root;     // temporary folder of this rig
    std::string devices;  // device folder handed to the testbed: COM2, video0
    std::string work;     // the program's working folder: capture.avi lands here
    std::string simLog;
    std::string display;                // the program's DISPLAY, once started
    ChildProcess sim;
    ChildProcess program;
    ChildProcess cameraFeed;  // feeds a stuck camera's pipe
    // The program's output files in the work folder: PREFIX.out, PREFIX.err
    // (another for a second program in the same folder).
    std::string outputPrefix = "program";
};

bool Rig_create(Rig *rig);
// Stops whatever still runs and removes the folder (kept when keepOnFailure
// and the current test failed, for a look at its files).
void Rig_destroy(Rig *rig);

// Starts ssm-ecu-sim with a link at devices/COM2 and the given options;
// waits until it is ready.
bool Rig_startSimulator(Rig *rig, const std::vector<std::string> &options);

// The same with the simulator's link at `linkPath` instead.
bool Rig_startSimulatorAt(Rig *rig, const std::string &linkPath, const std::vector<std::string> &options);

// Starts elm327-sim (an ELM327 adapter and a car) with a link at
// devices/COM2 and the given options; waits until it is ready.
bool Rig_startElm327Simulator(Rig *rig, const std::vector<std::string> &options);

// Writes a stand-in camera clip (moving test pattern, MJPG AVI) to
// devices/video0. `pattern` is an ffmpeg lavfi source, e.g.
// "testsrc2=size=320x240:rate=30" or "color=c=black:size=320x240:rate=30".
bool Rig_makeCamera(Rig *rig, const std::string &pattern, double seconds);

// A new camera in place of the old one: a clip written aside, then moved to
// devices/video0 in one step (a new file, so the program does not take it
// for the clip that ended).
bool Rig_plugInCamera(Rig *rig, const std::string &pattern, double seconds);

// A camera that hangs: devices/video0 is a named pipe fed with `frames`
// frames of `pattern`, after which its feeder keeps the pipe open and
// writes nothing more, so the program's next camera read waits for ever.
bool Rig_makeStuckCamera(Rig *rig, const std::string &pattern, int frames);

// Starts dialcam-testbed on the rig's devices, with the display when
// withDisplay, and extra environment entries; a DISPLAY entry among them
// takes the place of the rig's choice. `options` follow the device folder
// on the testbed's command line (dialcam's own: --config, --device, ...).
bool Rig_startProgram(Rig *rig, bool withDisplay, const std::vector<std::string> &env = {},
                      const std::vector<std::string> &options = {});

// Waits up to timeoutMs for the window "result" to exist. This and the
// other window calls go to the program's display.
bool Rig_waitForWindow(Rig *rig, int timeoutMs);

// Sends a key (an xdotool key name such as "q", "Q", "Escape") to the window.
bool Rig_sendKey(Rig *rig, const std::string &key);

// Saves what the window "result" shows now as an image file (PNG).
bool Rig_screenshot(Rig *rig, const std::string &path);

// The same with the program's standard output into a pipe (Process_readPipe).
bool Rig_startProgramPiped(Rig *rig);

std::string Rig_programOut(const Rig *rig);
std::string Rig_programErr(const Rig *rig);

// Facts of a recorded file, from ffprobe; codec empty when unreadable.
struct VideoFacts {
    std::string codec;
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    long frames = -1;  // frames decoded
    long headerFrames = -1;  // frame count the file's header states; -1 when it states none
};
VideoFacts Video_probe(const std::string &path);

// A recording that was finished: it decodes, and its header counts exactly
// the frames that decode (a file cut short by a crash or a power loss has
// no count in its header).
bool Video_isFinished(const VideoFacts &facts);

// The fixture of the whole-program tests: each test gets a rig of its own,
// destroyed after it (its folder kept when the test failed).
class RigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Rig_create(&rig)); }
    void TearDown() override { Rig_destroy(&rig); }
    Rig rig;
};

// The same for a table of cases.
template <typename Case>
class RigTestWithParam : public RigTest, public ::testing::WithParamInterface<Case> {};

// The executables under test (absolute paths, set at build time).
extern const char *const RIG_TESTBED;
extern const char *const RIG_SIMULATOR;
extern const char *const RIG_ELM327_SIMULATOR;
