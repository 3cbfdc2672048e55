// A camera that stops delivering and comes back, and a run without one:
// the loss is reported once, the dials keep moving over black and are drawn
// afresh on every frame, the recording is finished at the loss and a new one
// begins when a camera is back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

const std::string lostLine = "ERROR: Lost the camera, reconnecting\n";

size_t Occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// Sleeps until the test clock (the simulator's, both monotonic) reads `ms`.
void SleepUntil(double ms)
{
    double now = TestClock_ms();
    if (ms > now)
        TestClock_sleepMs((int)(ms - now));
}

// Pixels that differ between two screenshots of the window.
int DifferentPixels(const std::string &a, const std::string &b)
{
    cv::Mat first = cv::imread(a), second = cv::imread(b);
    if (first.empty() || first.size() != second.size())
        return -1;
    cv::Mat diff;
    cv::absdiff(first, second, diff);
    cv::Mat grey;
    cv::transform(diff, grey, cv::Matx13f(1, 1, 1));
    return cv::countNonZero(grey > 30);
}

// A finished recording pair: the video decodes whole and the CSV has one
// row per frame.
void ExpectFinishedPair(const std::string &video, const std::string &csv)
{
    VideoFacts facts = Video_probe(video);
    EXPECT_TRUE(Video_isFinished(facts)) << video << ": frames decoded " << facts.frames << ", in header "
                                         << facts.headerFrames;
    std::string header;
    EXPECT_EQ((long)Run_csvRows(csv, &header).size(), facts.frames) << csv;
}

// The one kept video in the working folder; "" when there is none or more.
std::string KeptVideo(const std::string &folder)
{
    std::string found;
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("capture-", 0) == 0 && entry.path().extension() == ".avi") {
            found = entry.path().string();
            count++;
        }
    }
    return count == 1 ? found : "";
}

class CameraLossTest : public RigTest {};

// The clip ends: one ERROR line, the first pair finished, the dials moving
// over black while the road speed steps; a new clip put in its place is a
// camera plugged in again, and a second pair is recorded.
TEST_F(CameraLossTest, LostCameraIsReportedAndANewOneRecordsAgain)
{
    const int stepMs = 4000;
    std::vector<std::string> simulator = RUN_FIXED_READINGS;
    simulator.insert(simulator.end(), {"--step", "0x10=20,120," + std::to_string(stepMs)});
    ASSERT_TRUE(Rig_startSimulator(&rig, simulator));
    ASSERT_TRUE(Rig_makeCamera(&rig, "testsrc2=size=320x240:rate=30", 3.0));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, lostLine, 20000)) << Rig_programOut(&rig);

    // Two screenshots 2 s apart, one second either side of a step of the
    // road speed: the dials go on without the camera.
    double step = (std::floor((TestClock_ms() + 1500) / stepMs) + 1) * stepMs;
    SleepUntil(step - 1000);
    ASSERT_TRUE(Rig_screenshot(&rig, rig.root + "/before.png"));
    SleepUntil(step + 1000);
    ASSERT_TRUE(Rig_screenshot(&rig, rig.root + "/after.png"));
    EXPECT_GT(DifferentPixels(rig.root + "/before.png", rig.root + "/after.png"), 20) << "the dials did not move";

    // The first pair is finished while the camera is away.
    std::string video = rig.work + "/capture.avi", csv = rig.work + "/capture.csv";
    ExpectFinishedPair(video, csv);

    ASSERT_TRUE(Rig_plugInCamera(&rig, "testsrc2=size=320x240:rate=30", 60.0));
    std::string kept;
    for (double deadline = TestClock_ms() + 15000; kept.empty() && TestClock_ms() < deadline;
         TestClock_sleepMs(100))
        kept = KeptVideo(rig.work);
    ASSERT_FALSE(kept.empty()) << "the first recording was not kept when the camera came back";
    TestClock_sleepMs(2000);  // frames of the second recording

    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
    EXPECT_EQ(Occurrences(Rig_programOut(&rig), "ERROR"), 1u) << Rig_programOut(&rig);
    EXPECT_EQ(Occurrences(Rig_programOut(&rig), lostLine), 1u) << Rig_programOut(&rig);
    ExpectFinishedPair(kept, kept.substr(0, kept.size() - 4) + ".csv");
    ExpectFinishedPair(video, csv);
    EXPECT_GT(Video_probe(video).frames, 10);
}

// Forty seconds without a camera while the engine speed steps between two
// readings: the window shows the rpm needle at one of them only, not at the
// other, nor at the 0 of the first frames.
TEST_F(CameraLossTest, WithoutCameraTheDialsNeverSmear)
{
    // High byte 0x10 or 0x40 with low byte 0x50: 1044 or 4116 rpm.
    std::vector<std::string> simulator = RUN_FIXED_READINGS;
    simulator.insert(simulator.end(), {"--step", "0x0E=0x10,0x40,1500"});
    ASSERT_TRUE(Rig_startSimulator(&rig, simulator));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    TestClock_sleepMs(40000);
    std::string shot = rig.root + "/shot.png";
    ASSERT_TRUE(Rig_screenshot(&rig, shot));
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);

    cv::Mat shown = cv::imread(shot);
    ASSERT_EQ(shown.cols, 640);
    ASSERT_EQ(shown.rows, 480);
    bool low = Run_rpmNeedleAt(shown, 1044.0), high = Run_rpmNeedleAt(shown, 4116.0);
    EXPECT_NE(low, high) << "rpm needle at 1044: " << low << ", at 4116: " << high;
    EXPECT_FALSE(Run_rpmNeedleAt(shown, 0.0));
}

}  // namespace
