// Start and stop under stress: thirty runs in a row, each ended at another
// moment of the program's life, each of which must end cleanly.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

enum Moment {
    // During the init exchange's 1 s wait. The window does not exist yet, so
    // no key can reach it: the stop comes as SIGINT (Ctrl+C in the console).
    DURING_INIT_WAIT,
    RIGHT_AFTER_STARTUP,   // q as soon as the window exists
    DURING_MEASUREMENT,    // q within the first five seconds of recording
    RIGHT_AFTER_MEASUREMENT,  // q just after the rate line and the file's new start
    MOMENTS
};

const char *const momentNames[MOMENTS] = {"during the init wait", "right after start-up", "during the measurement",
                                          "right after the measurement"};

// Milliseconds after the moment's mark (the init request seen by the ECU,
// the window, the window, the rate line) at which the stop comes, varied
// from run to run over each moment's stretch.
const int stopDelaysMs[MOMENTS][8] = {
    {0, 130, 260, 390, 520, 650, 780, 910},
    {0, 30, 60, 90, 120, 150, 180, 210},
    {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000},
    {0, 40, 80, 120, 160, 200, 250, 300},
};

enum { RUNS = 30 };

class StressTest : public RigTest {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=30", 20));
    }

    // Marks the moment, waits the delay, asks the program to stop. Returns
    // the time of asking.
    double stopAt(Moment moment, int delayMs)
    {
        if (moment == DURING_INIT_WAIT) {
            // The simulator logs the init request as it arrives; the program
            // then sleeps 1000 ms before it reads the answer.
            EXPECT_TRUE(File_waitForText(rig.simLog, "80 10 F0 01 BF 40", 10000));
            TestClock_sleepMs(delayMs);
            Process_signal(&rig.program, SIGINT);
            return TestClock_ms();
        }
        EXPECT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
        if (moment == RIGHT_AFTER_MEASUREMENT) {
            // The rate is the only output line with a decimal point.
            EXPECT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
        }
        TestClock_sleepMs(delayMs);
        double asked = TestClock_ms();
        // A window that has only just appeared may not take the focus yet.
        for (int attempt = 0; attempt < 20 && !Rig_sendKey(&rig, "q"); attempt++)
            TestClock_sleepMs(100);
        return asked;
    }

    void runOnce(Moment moment, int delayMs)
    {
        std::string capture = rig.work + "/capture.avi";
        unlink(capture.c_str());
        unlink((rig.work + "/capture.csv").c_str());
        Process_stop(&rig.sim);
        ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
        ASSERT_TRUE(Rig_startProgram(&rig, true));

        double asked = stopAt(moment, delayMs);
        int bound = moment == DURING_INIT_WAIT ? (int)RUN_EARLY_QUIT_BOUND_MS : (int)RUN_QUIT_BOUND_MS;
        ASSERT_TRUE(Process_wait(&rig.program, bound)) << "still running " << bound << " ms after the stop";
        EXPECT_LE(TestClock_ms() - asked, bound);
        EXPECT_EQ(Process_exitStatus(&rig.program), 0) << "signal " << Process_termSignal(&rig.program) << "\n"
                                                       << Rig_programErr(&rig);
        EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
        EXPECT_TRUE(Process_groupGone(&rig.program)) << "a process of the run is left over";

        std::vector<int> dump = Run_initDump(Rig_programOut(&rig));
        ASSERT_EQ(dump.size(), 128u) << Rig_programOut(&rig);
        // The signal during the init wait does not cut the wait short: the
        // ECU's answer is in the dump.
        EXPECT_EQ(dump[6], 0x80);
        EXPECT_EQ(dump[7], 0xF0);

        expectRecordingWhole(capture);
    }

    // A stop that comes before the camera's first frame was recorded leaves
    // no frame to keep (a loaded machine can take seconds to deliver it):
    // then neither file may hold half a recording. Otherwise the video is
    // finished and the CSV has a whole row for each of its frames.
    void expectRecordingWhole(const std::string &capture)
    {
        VideoFacts facts = Video_probe(capture);
        std::string header;
        int cutLines = 0;
        size_t rows = Run_csvRows(rig.work + "/capture.csv", &header, &cutLines).size();
        EXPECT_EQ(cutLines, 0) << "a CSV row was cut off";
        if (facts.frames <= 0) {
            EXPECT_EQ(rows, 0u) << "CSV rows without a video frame";
            return;
        }
        EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header "
                                             << facts.headerFrames;
        EXPECT_EQ((long)rows, facts.frames) << "CSV rows against video frames";
    }

};

TEST_F(StressTest, ThirtyRunsStoppedAtVariedMoments)
{
    for (int run = 0; run < RUNS; run++) {
        Moment moment = (Moment)(run % MOMENTS);
        int delayMs = stopDelaysMs[moment][run / MOMENTS];
        SCOPED_TRACE(::testing::Message() << "run " << run + 1 << ": stopped " << momentNames[moment] << " + "
                                          << delayMs << " ms");
        runOnce(moment, delayMs);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
