// The whole program: camera frames with live dials, shown in the window,
// recorded, the rate measured after five seconds, q to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

const std::vector<std::string> &fixedReadings = RUN_FIXED_READINGS;

const char *const blackCamera = "color=c=black:size=320x240:rate=30";

class ProgramTest : public RigTest {
protected:

    void startWithWindow()
    {
        ASSERT_TRUE(Rig_startProgram(&rig, true));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    }
    void quitAndExpectStatus(int status)
    {
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
        ASSERT_TRUE(Process_wait(&rig.program, 10000));
        EXPECT_EQ(Process_exitStatus(&rig.program), status) << Rig_programErr(&rig);
    }
    // The line of six decimals that follows the init dump, or "".
    std::string rateLine()
    {
        std::string out = Rig_programOut(&rig);
        size_t dumpEnd = out.find('\n', out.find("SSM_open()\n") + 11);
        return dumpEnd == std::string::npos ? "" : out.substr(dumpEnd + 1);
    }
    std::string capture() { return rig.work + "/capture.avi"; }
};

TEST_F(ProgramTest, FullRunRecordsAtTheMeasuredRate)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, fixedReadings));
    ASSERT_TRUE(Rig_makeCamera(&rig, blackCamera, 30));
    startWithWindow();
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    double measuredAt = TestClock_ms();
    TestClock_sleepMs(3000);
    quitAndExpectStatus(0);
    double recordingSeconds = (TestClock_ms() - measuredAt) / 1000.0;

    std::string rate = rateLine();
    ASSERT_EQ(rate.size(), rate.find('.') + 8) << rate;  // digits, '.', six decimals, '\n'
    double fps = atof(rate.c_str());
    EXPECT_GT(fps, 5.0);
    EXPECT_LE(fps, 31.0);

    VideoFacts facts = Video_probe(capture());
    EXPECT_EQ(facts.codec, "mjpeg");
    EXPECT_EQ(facts.width, 640);
    EXPECT_EQ(facts.height, 480);
    EXPECT_NEAR(facts.frameRate, fps, fps * 0.01);
    // Frames come at most at the camera's 30 per second from the measurement
    // to q; a slow (sanitizer) build on a loaded machine may take far fewer.
    EXPECT_GT(facts.frames, 10);
    EXPECT_LT(facts.frames, (long)(recordingSeconds * 30 * 1.5) + 10);

    // The last recorded frame shows the rpm needle at 4500 of 0..9000.
    cv::Mat last = Run_lastFrame(capture());
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(Run_rpmNeedleAt(last, 4500.0));
    EXPECT_FALSE(Run_rpmNeedleAt(last, 0.0));
}

TEST_F(ProgramTest, WithoutCameraNothingIsRecorded)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, fixedReadings));
    startWithWindow();
    TestClock_sleepMs(6000);  // past the time a measurement would be made
    quitAndExpectStatus(0);
    EXPECT_EQ(rateLine(), "");
    EXPECT_FALSE(File_exists(capture()));
}

TEST_F(ProgramTest, QStillEndsTheProgramAfterTheCameraStream)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    ASSERT_TRUE(Rig_makeCamera(&rig, "testsrc2=size=320x240:rate=30", 1.5));
    startWithWindow();
    // The clip ends 1.5 s after the camera opens; a slow build (a sanitizer)
    // opens it later. A bound that only catches a hang.
    EXPECT_TRUE(File_waitForText(rig.program.stdoutPath, "ERROR: Lost the camera", 30000));
    quitAndExpectStatus(0);
    EXPECT_EQ(rateLine(), "ERROR: Lost the camera, reconnecting\n");
    EXPECT_GT(Video_probe(capture()).frames, 10);
}

TEST_F(ProgramTest, OtherKeysChangeNothing)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    startWithWindow();
    // Upper-case Q (81) is covered by the frame loop's unit tests: under Xvfb
    // the window toolkit does not see xdotool's Shift, so "Q" arrives as q.
    for (const char *key : {"Escape", "space", "w", "Return", "1"})
        ASSERT_TRUE(Rig_sendKey(&rig, key)) << key;
    EXPECT_FALSE(Process_wait(&rig.program, 1500))
        << "status " << Process_exitStatus(&rig.program) << " signal " << Process_termSignal(&rig.program) << "\n"
        << Rig_programErr(&rig);
    quitAndExpectStatus(0);
}

// The window is the picture alone, without the toolkit's toolbar and status
// bar: its client area is exactly the 640 by 480 picture.
TEST_F(ProgramTest, WindowIsThePictureAlone)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    startWithWindow();
    std::string info;
    for (double deadline = TestClock_ms() + 10000; TestClock_ms() < deadline; TestClock_sleepMs(200)) {
        info = Shell_run("DISPLAY=" + rig.display + " xwininfo -name result 2>&1");
        if (info.find("Width: 640\n") != std::string::npos && info.find("Height: 480\n") != std::string::npos)
            break;
    }
    EXPECT_NE(info.find("Width: 640\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480\n"), std::string::npos) << info;
    quitAndExpectStatus(0);
}

TEST_F(ProgramTest, RecordingThatCannotBeCreatedAnewEndsWithMinusOne)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    ASSERT_TRUE(Rig_makeCamera(&rig, blackCamera, 30));
    startWithWindow();
    // Before the measurement, the file's name is taken by a folder. The
    // file is moved aside, not removed: a removed recording is reported as
    // such and not started anew.
    std::error_code failed;
    std::filesystem::rename(capture(), capture() + ".moved", failed);
    ASSERT_TRUE(std::filesystem::create_directory(capture(), failed)) << failed.message();
    ASSERT_TRUE(Process_wait(&rig.program, 15000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 255);
    EXPECT_EQ(rateLine(), "ERROR: Cound not create a video file capture.avi\n");
}

}  // namespace
