// Events from outside that must not cut the recording short: the reader of
// the console output going away, the display going away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/numbered_frames.h"
#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

static long long SizeOf(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

// Waits until the recording is started anew: the file is truncated and
// written again from the start, so its size falls.
static bool WaitForRestart(const std::string &path, int timeoutMs)
{
    double deadline = TestClock_ms() + timeoutMs;
    long long largest = -1;
    for (;;) {
        long long size = SizeOf(path);
        if (size >= 0 && size < largest)
            return true;
        largest = std::max(largest, size);
        if (TestClock_ms() >= deadline)
            return false;
        TestClock_sleepMs(20);
    }
}

struct ReaderGoneCase {
    const char *name;
    const char *key;  // the key that ends the run, or nullptr for SIGTERM
};

void PrintTo(const ReaderGoneCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConsoleReaderGoneTest : public RigTestWithParam<ReaderGoneCase> {};

// The program's standard output goes into a pipe (as in `dialcam | tee
// run.log`) whose reader closes it before the program prints the measured
// rate. That line, and any later one, is lost; the program records on and
// ends on q or a stop signal as usual.
TEST_P(ConsoleReaderGoneTest, RecordingGoesOnToTheEnd)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=30", 60));
    ASSERT_TRUE(Rig_startProgramPiped(&rig));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS));
    std::string capture = rig.work + "/capture.avi";
    // The rate is printed five seconds into the recording, well after this.
    close(rig.program.stdoutPipe);
    rig.program.stdoutPipe = -1;

    // The file is created anew at the measured rate, then the rate line
    // hits the closed pipe.
    ASSERT_TRUE(WaitForRestart(capture, 20000)) << "the recording was not started anew";
    double restarted = TestClock_ms();
    // Four seconds, and 60 frames recorded after the lost line (a row each)
    // however slow the machine; the bound only catches a hang.
    TestClock_sleepMs(4000);
    ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 61, 60000)) << "recording did not go on";
    ASSERT_FALSE(Process_wait(&rig.program, 0))
        << "ended with status " << Process_exitStatus(&rig.program) << ", signal " << Process_termSignal(&rig.program);
    if (GetParam().key != nullptr)
        ASSERT_TRUE(Rig_sendKey(&rig, GetParam().key));
    else
        Process_signal(&rig.program, SIGTERM);
    double ended = TestClock_ms();
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << "signal " << Process_termSignal(&rig.program);

    // The frames waited for, and no more than the second file's span at its
    // rate allows: recording went on after the lost line, and the file is
    // the new one. Not a speed figure.
    VideoFacts facts = Video_probe(capture);
    ASSERT_TRUE(Video_isFinished(facts)) << "frames " << facts.frames << ", in header " << facts.headerFrames;
    double expected = (double)(ended - restarted) / 1000.0 * facts.frameRate;
    EXPECT_GE(facts.frames, 60) << "rate " << facts.frameRate;
    EXPECT_LT(facts.frames, expected * 1.5 + facts.frameRate) << "rate " << facts.frameRate;
}

INSTANTIATE_TEST_SUITE_P(OutsideEvent, ConsoleReaderGoneTest,
                         ::testing::Values(ReaderGoneCase{"EndedByQ", "q"}, ReaderGoneCase{"EndedBySigterm", nullptr}),
                         [](const ::testing::TestParamInfo<ReaderGoneCase> &info) {
                             return std::string(info.param.name);
                         });

class DisplayLostTest : public RigTest {
protected:
    void TearDown() override
    {
        RigTest::TearDown();
        Process_stop(&server);
    }
    ChildProcess server;  // the program's own X server, which the test ends
};

// The X server goes away 8 s into the run (a kiosk session restarting, a
// remote display dropping). The program finishes the recording as on q,
// says so in one line and ends with 255.
TEST_F(DisplayLostTest, RecordingIsFinished)
{
    std::string display = Rig_startOwnDisplay(&server, rig.root);
    ASSERT_FALSE(display.empty());
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, NUMBERED_CAMERA, 60));
    double started = TestClock_ms();
    ASSERT_TRUE(Rig_startProgram(&rig, true, {"DISPLAY=" + display}));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    // The loss falls into the file started anew at the measured rate.
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    // The screenshot shows a frame of the new file: on a loaded machine the
    // rate can come later than 7 s, and the frames before it are dropped.
    double untilShot = std::max(started + 7000, TestClock_ms() + 1500) - TestClock_ms();
    if (untilShot > 0)
        TestClock_sleepMs((int)untilShot);
    int lastWritten = NumberedFrames_lastWritten(&rig);
    ASSERT_GE(lastWritten, 0) << "the window shows no numbered frame";
    TestClock_sleepMs(600);
    Process_signal(&server, SIGKILL);
    ASSERT_TRUE(Process_wait(&server, 5000));

    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 255) << "signal " << Process_termSignal(&rig.program);
    EXPECT_TRUE(Process_groupGone(&rig.program));
    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(out.find("ERROR"), out.rfind("ERROR")) << out;
    std::string lastLine = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(lastLine, "ERROR: Lost the display\n");
    EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));

    // Finished: the header counts every frame that decodes, and nothing in
    // the file (its index included) draws a complaint from ffprobe.
    std::string capture = rig.work + "/capture.avi";
    VideoFacts facts = Video_probe(capture);
    EXPECT_TRUE(Video_isFinished(facts)) << "frames " << facts.frames << ", in header " << facts.headerFrames;
    EXPECT_EQ(Shell_run("ffprobe -v error -count_frames -show_entries stream=nb_read_frames '" + capture +
                        "' 2>&1 >/dev/null"),
              "");
    std::vector<int> numbers = NumberedFrames_inFile(capture);
    ASSERT_FALSE(numbers.empty());
    ASSERT_LT(numbers.size(), (size_t)FRAME_NUMBER_PERIOD) << "numbers would repeat";
    for (size_t i = 1; i < numbers.size(); i++)
        ASSERT_EQ(numbers[i], (numbers[i - 1] + 1) % FRAME_NUMBER_PERIOD) << "frame " << i << " of the file";
    size_t position = (size_t)((lastWritten - numbers[0] + FRAME_NUMBER_PERIOD) % FRAME_NUMBER_PERIOD);
    EXPECT_LT(position, numbers.size()) << "frame " << lastWritten << " was written more than half a second before "
                                        << "the loss, but the file ends with frame " << numbers.back();
}

}  // namespace
