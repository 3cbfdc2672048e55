// The faults a car brings, one row each, against the whole program: an ECU
// that is silent, only echoes, answers short, garbled, late or hangs up for
// good; a
// serial device held by another process; no camera, a camera that stops, a
// damaged video file; and the stop signals. Every row checks the exit status,
// the console, "capture.avi", that the program waits without busy-looping,
// and that it ends within the bound once asked to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

enum class Camera {
    None,          // no video device at all
    Live,          // a long clip: frames keep coming
    EndsAfter2s,   // a clip of 2 s, then no more frames
    EndsAfter3s,   // a clip of 3 s: time for the dials to settle on the ECU's state
    Damaged,       // a clip with garbage over part of it, cut off in the middle
    NotAVideo,     // video0 holds bytes that are no video
};

struct FaultRow {
    const char *name;
    std::vector<std::string> simulator;  // fault options, added to the fixed readings
    Camera camera;
    int stopSignal;             // 0: the user presses q
    std::vector<int> dumpStart; // the init dump's first entries
    int dumpZerosFrom;          // entries from here on are 0
    double rpmShown;            // what the last recorded frame's rpm needle shows; < 0: not checked
    bool deviceHeld = false;    // another process holds the serial device
    bool deviceLost = false;    // the line hangs up: the console reports the loss once
};

// Test names and failure messages show the row's name.
void PrintTo(const FaultRow &row, std::ostream *out)
{
    *out << row.name;
}

const char *const darkCamera = "color=c=black:size=320x240:rate=30";

// Echo of the init request, then the simulated ECU's first answer bytes.
std::vector<int> InitEchoThen(std::vector<int> answer)
{
    std::vector<int> entries = Run_initEcho();
    entries.insert(entries.end(), answer.begin(), answer.end());
    return entries;
}

// The simulated ECU's init answer is 32 bytes, after the 6 echoed ones.
const std::vector<int> fullInitDump = InitEchoThen({0x80, 0xF0, 0x10, 0x1B, 0xFF});
const int fullInitDumpEnd = 6 + 32;

const std::vector<FaultRow> faultRows = {
    // A missing reply reads as zero: the rpm needle stays at the low end
    // although the ECU would say 4500.
    {"EcuSilent", {"--silent"}, Camera::EndsAfter3s, 0, {}, 0, 0.0},
    {"EcuEchoOnly", {"--echo-only"}, Camera::EndsAfter3s, 0, Run_initEcho(), 6, 0.0},
    // Replies 8 to 13 (the third and fourth cycle) carry the fault; every
    // exchange starts from an empty receive queue, so the readings are right
    // again soon after. Here: echo plus five reply bytes, the value's offset
    // not reached.
    {"EcuRepliesCutBeforeValue", {"--cut", "5", "--fault-replies", "8:6"}, Camera::EndsAfter3s, 0, fullInitDump,
     fullInitDumpEnd, RUN_FIXED_RPM},
    // Echo plus six reply bytes, on every reply: the value's byte is there
    // but the checksum never comes, so no reply is whole and none gives a
    // reading; the engine speed dial shows it missing, its needle parked at 0.
    {"EcuRepliesCutAfterValue", {"--cut", "6"}, Camera::EndsAfter3s, 0,
     InitEchoThen({0x80, 0xF0, 0x10, 0x1B, 0xFF, 0xD5}), 12, 0.0},
    {"EcuGarbage", {"--garbage", "--seed", "7", "--fault-replies", "8:6"}, Camera::EndsAfter3s, 0, fullInitDump,
     fullInitDumpEnd, RUN_FIXED_RPM},
    // Each of these replies comes after the read has given up on it, and
    // lands in the exchanges that follow.
    {"EcuAnswers300msLate", {"--delay", "300", "--fault-replies", "8:6"}, Camera::EndsAfter3s, 0, fullInitDump,
     fullInitDumpEnd, RUN_FIXED_RPM},
    // The line closes after the init and two poll cycles and never comes
    // back: the loss is reported once, every dial shows its channel missing
    // (the needle parked at the low end) and the program keeps trying to
    // open the device, quietly.
    {"EcuHangsUpMidRun", {"--hangup-after", "8"}, Camera::EndsAfter3s, 0, fullInitDump, fullInitDumpEnd, 0.0, false,
     true},
    {"SerialDeviceHeld", {}, Camera::Live, 0, {}, 0, -1.0, true},
    {"CameraNone", {}, Camera::None, 0, fullInitDump, fullInitDumpEnd, -1.0},
    {"CameraEndsAfter2s", {}, Camera::EndsAfter2s, 0, fullInitDump, fullInitDumpEnd, RUN_FIXED_RPM},
    {"CameraFileDamaged", {}, Camera::Damaged, 0, fullInitDump, fullInitDumpEnd, -1.0},
    {"CameraFileNotAVideo", {}, Camera::NotAVideo, 0, fullInitDump, fullInitDumpEnd, -1.0},
    {"StopBySigint", {}, Camera::Live, SIGINT, fullInitDump, fullInitDumpEnd, RUN_FIXED_RPM},
    {"StopBySigterm", {}, Camera::Live, SIGTERM, fullInitDump, fullInitDumpEnd, RUN_FIXED_RPM},
    {"StopBySighup", {}, Camera::Live, SIGHUP, fullInitDump, fullInitDumpEnd, RUN_FIXED_RPM},
};

// Seconds of camera clip; 0 when there is no clip that ends.
double ClipSeconds(Camera camera)
{
    switch (camera) {
    case Camera::EndsAfter2s:
        return 2.0;
    case Camera::EndsAfter3s:
    case Camera::Damaged:
        return 3.0;
    default:
        return 0.0;
    }
}

bool Records(Camera camera)
{
    return camera != Camera::None && camera != Camera::NotAVideo;
}

// Overwrites a stretch a third into the file with pseudo-random bytes and
// cuts the file off at two thirds: the header is intact, so the file opens,
// then frames break and the stream ends in the middle of one.
bool DamageFile(const std::string &path)
{
    std::string content = File_read(path);
    if (content.size() < 30000)
        return false;
    std::mt19937 random(11);
    size_t from = content.size() / 3;
    for (size_t i = from; i < from + 20000; i++)
        content[i] = (char)(random() & 0xFF);
    content.resize(content.size() * 2 / 3);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return (bool)out;
}

bool MakeCamera(Rig *rig, Camera camera)
{
    std::string video0 = rig->devices + "/video0";
    switch (camera) {
    case Camera::None:
        return true;
    case Camera::Live:
        return Rig_makeCamera(rig, darkCamera, 30);
    case Camera::EndsAfter2s:
    case Camera::EndsAfter3s:
        return Rig_makeCamera(rig, darkCamera, ClipSeconds(camera));
    case Camera::Damaged:
        return Rig_makeCamera(rig, "testsrc2=size=320x240:rate=30", ClipSeconds(camera)) && DamageFile(video0);
    case Camera::NotAVideo: {
        std::mt19937 random(5);
        std::ofstream out(video0, std::ios::binary);
        for (int i = 0; i < 200000; i++)
            out.put((char)(random() & 0xFF));
        return (bool)out;
    }
    }
    return false;
}

class FaultMatrixTest : public RigTestWithParam<FaultRow> {
protected:
    void TearDown() override
    {
        if (heldDevice >= 0)
            close(heldDevice);
        RigTest::TearDown();
    }

    // Opens the serial device and locks it as another program would.
    void holdSerialDevice()
    {
        heldDevice = open((rig.devices + "/COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(heldDevice, 0);
        ASSERT_EQ(flock(heldDevice, LOCK_EX | LOCK_NB), 0);
    }

    // Processor time over a stretch of waiting: a busy wait would use about
    // one second per second; waiting on a camera that has ended, an ECU that
    // does not answer or a line that has hung up should use a small part.
    void expectIdleWhileWaiting()
    {
        double before = Process_cpuSeconds(&rig.program);
        double start = TestClock_ms();
        TestClock_sleepMs(2000);
        double used = Process_cpuSeconds(&rig.program) - before;
        double seconds = (TestClock_ms() - start) / 1000.0;
        ASSERT_GE(before, 0.0);
        EXPECT_LT(used / seconds, 0.5) << "processor seconds per second while waiting";
    }

    int heldDevice = -1;
};

TEST_P(FaultMatrixTest, RunsEndsAndKeepsTheRecording)
{
    const FaultRow &row = GetParam();
    std::vector<std::string> simulator = RUN_FIXED_READINGS;
    simulator.insert(simulator.end(), row.simulator.begin(), row.simulator.end());
    ASSERT_TRUE(Rig_startSimulator(&rig, simulator));
    ASSERT_TRUE(MakeCamera(&rig, row.camera));
    std::string capture = rig.work + "/capture.avi";

    if (row.deviceHeld) {
        holdSerialDevice();
        ASSERT_TRUE(Rig_startProgram(&rig, true));
        ASSERT_TRUE(Process_wait(&rig.program, 10000));
        EXPECT_EQ(Process_exitStatus(&rig.program), 255);
        EXPECT_EQ(Rig_programErr(&rig), "Can't open device\n: Device or resource busy\n");
        EXPECT_EQ(Rig_programOut(&rig), "ERROR: Cound not open SSM Device\n");
        EXPECT_FALSE(File_exists(capture));
        return;
    }

    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    double clip = ClipSeconds(row.camera);
    if (clip > 0.0) {
        // The clip began when the camera opened, before the window existed;
        // its end shows as the lost-camera line once every frame is composed,
        // later on a slow or loaded machine. A bound that only catches a hang.
        ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, "ERROR: Lost the camera", (int)(clip * 1000) + 60000))
            << Rig_programOut(&rig);
        expectIdleWhileWaiting();
    } else {
        // Without a camera the dials are redrawn about as often as the window
        // shows a frame, and a live camera keeps the compositor at work:
        // neither is waiting, so the processor time says nothing about busy
        // waits.
        TestClock_sleepMs(1500);
    }
    ASSERT_FALSE(Process_wait(&rig.program, 0)) << "ended by itself\n" << Rig_programErr(&rig);

    if (row.stopSignal != 0)
        Process_signal(&rig.program, row.stopSignal);
    else
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS)) << "still running " << RUN_QUIT_BOUND_MS << " ms later";
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << "signal " << Process_termSignal(&rig.program) << "\n"
                                                   << Rig_programErr(&rig);
    EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
    EXPECT_TRUE(Process_groupGone(&rig.program)) << "a process of the run is left over";

    // The console holds "SSM_open()", the dump and nothing else but the
    // reports of a lost device and of a camera that stopped delivering, in
    // either order: no rate line before five seconds of frames.
    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(out.rfind("SSM_open()\n", 0), 0u) << out;
    bool cameraLost = ClipSeconds(row.camera) > 0.0;
    std::string reports = out.substr(out.find('\n', out.find('\n') + 1) + 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 + row.deviceLost + cameraLost) << out;
    EXPECT_EQ(reports.find("ERROR: Lost the SSM Device, reconnecting\n") != std::string::npos, row.deviceLost) << out;
    EXPECT_EQ(reports.find("ERROR: Lost the camera, reconnecting\n") != std::string::npos, cameraLost) << out;
    EXPECT_TRUE(Run_dumpIs(Run_initDump(out), row.dumpStart, row.dumpZerosFrom)) << out;

    if (!Records(row.camera)) {
        EXPECT_FALSE(File_exists(capture));
        return;
    }
    VideoFacts facts = Video_probe(capture);
    EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header " << facts.headerFrames;
    EXPECT_EQ(facts.width, 640);
    EXPECT_EQ(facts.height, 480);
    // Every frame of a clip that ended is in the file: the camera's frames
    // are composed and recorded one by one, none dropped.
    if (row.camera == Camera::EndsAfter2s || row.camera == Camera::EndsAfter3s) {
        EXPECT_EQ(facts.frames, (long)(ClipSeconds(row.camera) * 30));
    }
    if (row.rpmShown >= 0.0) {
        cv::Mat last = Run_lastFrame(capture);
        ASSERT_FALSE(last.empty());
        EXPECT_TRUE(Run_rpmNeedleAt(last, row.rpmShown)) << "rpm needle not at " << row.rpmShown;
        double other = row.rpmShown == 0.0 ? RUN_FIXED_RPM : 0.0;
        EXPECT_FALSE(Run_rpmNeedleAt(last, other)) << "rpm needle at " << other;
        // Road speed and boost are polled with engine speed; the
        // temperatures only from the 30th cycle on, after the clip.
        if (row.rpmShown == RUN_FIXED_RPM) {
            EXPECT_TRUE(Run_needlesAt(last, {RUN_FIXED_DIAL_READINGS.begin(), RUN_FIXED_DIAL_READINGS.begin() + 3}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(faultRows),
                         [](const ::testing::TestParamInfo<FaultRow> &info) { return std::string(info.param.name); });

}  // namespace
