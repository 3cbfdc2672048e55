// Ways the program ends other than the plain q: a second stop signal that
// will not wait for the shutdown, a worker that will not stop, and a start
// without a display to show the window on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/frame_loop.h"
#include "app/workers.h"
#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

class EndingTest : public RigTest {};

TEST_F(EndingTest, SecondSignalEndsTheProcessAtOnce)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    // One frame every 20 s: after the first signal the loop waits for the
    // end of its pass, that is for the next frame, many seconds away. So the
    // second signal surely comes while the program is on its way out.
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=1/20", 60));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);

    Process_signal(&rig.program, SIGTERM);
    EXPECT_FALSE(Process_wait(&rig.program, 300)) << "the first signal should wait for the end of the pass";
    double second = TestClock_ms();
    Process_signal(&rig.program, SIGINT);
    ASSERT_TRUE(Process_wait(&rig.program, 3000)) << "still running 3 s after the second signal";
    EXPECT_EQ(Process_termSignal(&rig.program), SIGINT) << "status " << Process_exitStatus(&rig.program);
    EXPECT_LT(TestClock_ms() - second, 3000);
    EXPECT_TRUE(Process_groupGone(&rig.program));
}

// What the program printed is not lost to the second signal when its output
// goes into a pipe (fully buffered): the init dump and an ERROR line, here
// for a recording that cannot be created (a folder stands in its way).
TEST_F(EndingTest, SecondSignalKeepsWhatWasPrinted)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=1/20", 60));
    ASSERT_TRUE(mkdir((rig.work + "/capture.avi").c_str(), 0755) == 0);
    ASSERT_TRUE(Rig_startProgramPiped(&rig));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);

    Process_signal(&rig.program, SIGTERM);
    EXPECT_FALSE(Process_wait(&rig.program, 300)) << "the first signal should wait for the end of the pass";
    Process_signal(&rig.program, SIGHUP);
    ASSERT_TRUE(Process_wait(&rig.program, 3000)) << "still running 3 s after the second signal";
    EXPECT_EQ(Process_termSignal(&rig.program), SIGHUP) << "status " << Process_exitStatus(&rig.program);

    std::string out = Process_readPipe(&rig.program);
    EXPECT_EQ(Run_initDump(out).size(), 128u) << out;
    EXPECT_NE(out.find("\nERROR: Cound not create a video file capture.avi\n"), std::string::npos) << out;
}

// With its standard output into a pipe that nobody reads and that is full,
// the program's first console line (the init dump) blocks in its write,
// holding the stream, and the second signal's flush would wait for ever
// behind it; the flush gives up after its bound and the process still ends
// by the signal.
TEST_F(EndingTest, SecondSignalEndsWithinItsBoundWhenNobodyReadsTheOutput)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal's handler back until the thread leaves
    // the write it is blocked in, so the flush's alarm cannot end that
    // write under it; the other builds check the bound.
    GTEST_SKIP() << "the flush's alarm cannot interrupt a blocked write under ThreadSanitizer";
#endif
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=30", 60));
    ASSERT_TRUE(Rig_startProgramPiped(&rig));
    // A second writing end of the program's pipe fills it to the brim, well
    // before the init exchange's one-second wait is over and the dump printed.
    std::string readEnd = "/proc/self/fd/" + std::to_string(rig.program.stdoutPipe);
    int writeEnd = open(readEnd.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writeEnd, 0) << strerror(errno);
    static const char filler[4096] = {};
    ssize_t written;
    do
        written = write(writeEnd, filler, sizeof filler);
    while (written > 0 || (written < 0 && errno == EINTR));
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << strerror(errno);
    ASSERT_TRUE(File_waitForText(rig.simLog, "80 10 F0 01 BF 40", 10000));
    TestClock_sleepMs(3000);

    Process_signal(&rig.program, SIGTERM);
    TestClock_sleepMs(300);
    Process_signal(&rig.program, SIGINT);
    // The flush's bound is 2 s; more than that is a margin for a loaded
    // machine, not a speed figure.
    bool ended = Process_wait(&rig.program, 15000);
    close(writeEnd);
    ASSERT_TRUE(ended) << "still running 15 s after the second signal, its output blocked";
    EXPECT_EQ(Process_termSignal(&rig.program), SIGINT) << "status " << Process_exitStatus(&rig.program);
}

// The compositor hangs in a camera read and never comes back. The loop
// gives up waiting for the last frame, shutdown gives up waiting for the
// compositor; the recording, the main thread's own, is still finished, and
// the process ends without releasing what the compositor may still use.
TEST_F(EndingTest, CompositorStuckInACameraReadStillEndsWithTheRecordingFinished)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeStuckCamera(&rig, "color=c=black:size=320x240:rate=30", 10));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    // Ten frames at 30 a second, each recorded (a row each), then the read
    // hangs. A loaded machine takes longer to get there; the bound only
    // catches a hang.
    ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 11, 60000)) << "fewer than ten frames recorded";
    TestClock_sleepMs(2000);
    ASSERT_FALSE(Process_wait(&rig.program, 0)) << Rig_programErr(&rig);

    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    const int bound = FRAME_LOOP_LAST_FRAME_WAIT_MS + WORKERS_STOP_TIMEOUT_MS + RUN_QUIT_BOUND_MS;
    ASSERT_TRUE(Process_wait(&rig.program, bound)) << "still running " << bound << " ms after q";
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << "signal " << Process_termSignal(&rig.program);
    EXPECT_TRUE(Process_groupGone(&rig.program));

    std::string err = Rig_programErr(&rig);
    EXPECT_NE(err.find("a worker did not stop"), std::string::npos) << err;
    EXPECT_TRUE(Run_noCrashReport(err));
    EXPECT_EQ(Run_initDump(Rig_programOut(&rig)).size(), 128u);
    VideoFacts facts = Video_probe(rig.work + "/capture.avi");
    EXPECT_TRUE(Video_isFinished(facts)) << facts.codec << " " << facts.frames << " " << facts.headerFrames;
    EXPECT_EQ(facts.width, 640);
}

struct NoDisplayCase {
    const char *name;
    const char *display;  // the DISPLAY the program gets
};

void PrintTo(const NoDisplayCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoDisplayTest : public RigTestWithParam<NoDisplayCase> {};

// Without a display the window toolkit would abort the process at its first
// window call. The program says so in one line instead, undoes its start-up
// (the recording, which holds no frame yet, is removed) and ends with -1.
TEST_P(NoDisplayTest, OneErrorLineNothingLeftBehind)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=30", 30));
    ASSERT_TRUE(Rig_startProgram(&rig, false, {std::string("DISPLAY=") + GetParam().display, "QT_QPA_PLATFORM="}));
    // Start-up includes the init exchange's 1 s wait; the workers that
    // started meanwhile are stopped, the poller after its running exchange.
    ASSERT_TRUE(Process_wait(&rig.program, 1000 + RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 255) << "signal " << Process_termSignal(&rig.program);
    EXPECT_TRUE(Process_groupGone(&rig.program));

    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(Run_initDump(out).size(), 128u) << out;
    std::string lastLine = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(lastLine, "ERROR: No display to show the window \"result\" on\n");
    EXPECT_EQ(Rig_programErr(&rig), "");
    EXPECT_FALSE(File_exists(rig.work + "/capture.avi"));
}

INSTANTIATE_TEST_SUITE_P(Ending, NoDisplayTest,
                         ::testing::Values(NoDisplayCase{"DisplayUnset", ""},
                                           // The variable is set, but no X server answers there.
                                           NoDisplayCase{"DisplayWithoutServer", ":9999"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
