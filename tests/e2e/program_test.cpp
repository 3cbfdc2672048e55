// The whole program: camera frames with live dials, shown in the window,
// recorded, the rate measured after five seconds, q to end.
#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/videoio.hpp>

#include "overlay/dial_gauge.h"
#include "tests/support/rig.h"

namespace {

// 4500 rpm (18000 quarter revolutions: 0x46 0x50) and other fixed readings.
const std::vector<std::string> fixedReadings = {"--set", "0x0E=0x46", "--set", "0x0F=0x50", "--set", "0x10=100",
                                                "--set", "0x24=128",  "--set", "0x08=130",  "--set", "0x12=65"};

const char *const blackCamera = "color=c=black:size=320x240:rate=30";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Rig_create(&rig)); }
    void TearDown() override { Rig_destroy(&rig); }

    void startWithWindow()
    {
        ASSERT_TRUE(Rig_startProgram(&rig, true));
        ASSERT_TRUE(Rig_waitForWindow(&rig, 15000)) << Rig_programErr(&rig);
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
    Rig rig;
};

// Whether the pixel is the needle's yellow (BGR 64, 255, 255), allowing for
// the recording's compression and the needle's anti-aliased edges.
static bool IsYellowNear(const cv::Mat &frame, cv::Point at)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            cv::Vec3b p = frame.at<cv::Vec3b>(at.y + dy, at.x + dx);
            if (p[0] < 150 && p[1] > 170 && p[2] > 170)
                return true;
        }
    return false;
}

TEST_F(ProgramTest, FullRunRecordsAtTheMeasuredRate)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, fixedReadings));
    ASSERT_TRUE(Rig_makeCamera(&rig, blackCamera, 30));
    startWithWindow();
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, ".", 15000)) << "no rate line";
    long long measuredAt = Clock_ms();
    Clock_sleepMs(3000);
    quitAndExpectStatus(0);
    double recordingSeconds = (Clock_ms() - measuredAt) / 1000.0;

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
    // Frames come at the camera's 30 per second from the measurement to q.
    EXPECT_GT(facts.frames, (long)(recordingSeconds * 30 * 0.5));
    EXPECT_LT(facts.frames, (long)(recordingSeconds * 30 * 1.5) + 10);

    // The last recorded frame shows the rpm needle at 4500 of 0..9000.
    cv::VideoCapture recorded(capture(), cv::CAP_FFMPEG);
    cv::Mat frame, last;
    while (recorded.read(frame))
        frame.copyTo(last);
    ASSERT_FALSE(last.empty());
    double angle = Dial_angle(4500.0, 0.0, 9000.0);
    EXPECT_TRUE(IsYellowNear(last, Dial_point(70, 415, 46.0, angle)));
    EXPECT_FALSE(IsYellowNear(last, Dial_point(70, 415, 46.0, Dial_angle(0.0, 0.0, 9000.0))));
}

TEST_F(ProgramTest, WithoutCameraNothingIsRecorded)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, fixedReadings));
    startWithWindow();
    Clock_sleepMs(6000);  // past the time a measurement would be made
    quitAndExpectStatus(0);
    EXPECT_EQ(rateLine(), "");
    EXPECT_FALSE(File_exists(capture()));
}

TEST_F(ProgramTest, QStillEndsTheProgramAfterTheCameraStream)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    ASSERT_TRUE(Rig_makeCamera(&rig, "testsrc2=size=320x240:rate=30", 1.5));
    startWithWindow();
    Clock_sleepMs(3000);  // the clip has ended
    quitAndExpectStatus(0);
    EXPECT_EQ(rateLine(), "");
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

TEST_F(ProgramTest, RecordingThatCannotBeCreatedAnewEndsWithMinusOne)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    ASSERT_TRUE(Rig_makeCamera(&rig, blackCamera, 30));
    startWithWindow();
    // Before the measurement, the file's name is taken by a folder.
    std::string command = "rm -f '" + capture() + "' && mkdir '" + capture() + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    ASSERT_TRUE(Process_wait(&rig.program, 15000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 255);
    EXPECT_EQ(rateLine(), "ERROR: Cound not create a video file capture.avi\n");
}

}  // namespace
