// The window's pace on a scripted clock: which frames are shown, when the
// toolkit is pumped and how long the main thread sleeps in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/display_pace.h"

namespace {

struct Window {
    std::vector<uint32_t> shownAt;   // ticks of the shows
    std::vector<int> shownFrames;    // the frame number each show saw
    std::vector<uint32_t> pumpedAt;
    std::vector<int> sleeps;
};

Window window;
uint32_t clockNow = 0;
int frameNumber = 0;

void show(const cv::Mat &frame)
{
    (void)frame;
    window.shownAt.push_back(clockNow);
    window.shownFrames.push_back(frameNumber);
}

int pollKey(void)
{
    window.pumpedAt.push_back(clockNow);
    return -1;
}

void sleepUntilWork(int ms)
{
    window.sleeps.push_back(ms);
}

// The main thread's pass as the frame loop makes it, once a millisecond for
// `ms` milliseconds, with a frame arriving every `framePeriod` ms (0: none).
void runPasses(DisplayPace *pace, uint32_t ms, uint32_t framePeriod)
{
    cv::Mat frame;
    for (uint32_t end = clockNow + ms; clockNow < end; clockNow++) {
        int arrived = framePeriod != 0 && clockNow % framePeriod == 0;
        frameNumber += arrived;
        DisplayPace_show(pace, frame, arrived, clockNow, show);
        DisplayPace_poll(pace, clockNow, pollKey, sleepUntilWork);
    }
}

class DisplayPaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window();
        clockNow = 1000;
        frameNumber = 0;
        DisplayPace_reset(&pace);
    }
    DisplayPace pace;
};

TEST_F(DisplayPaceTest, CameraPaceFramesAreEachShownOnArrivalAndDrawnAtOnce)
{
    for (uint32_t period : {33u, 16u, 13u}) {
        SCOPED_TRACE(period);
        SetUp();
        runPasses(&pace, 1000, period);
        ASSERT_EQ((int)window.shownFrames.size(), frameNumber);
        for (size_t i = 0; i < window.shownAt.size(); i++) {
            EXPECT_EQ(window.shownFrames[i], (int)i + 1);
            EXPECT_EQ(window.shownAt[i] % period, 0u) << "shown later than it came";
            // The pump right after a show draws it.
            EXPECT_NE(std::find(window.pumpedAt.begin(), window.pumpedAt.end(), window.shownAt[i]),
                      window.pumpedAt.end());
        }
    }
}

TEST_F(DisplayPaceTest, FasterFramesAreShownAtMostEveryIntervalTheNewestLast)
{
    // 250 frames a second for a second, then none.
    runPasses(&pace, 1000, 4);
    int framesCame = frameNumber;
    runPasses(&pace, 100, 0);
    ASSERT_GE(window.shownAt.size(), 2u);
    for (size_t i = 1; i < window.shownAt.size(); i++)
        EXPECT_GE(window.shownAt[i] - window.shownAt[i - 1], (uint32_t)DISPLAY_SHOW_INTERVAL_MS);
    EXPECT_GE(window.shownAt.size(), 1000u / (DISPLAY_SHOW_INTERVAL_MS + 4));
    // The last frame, held back when it came, is shown once its time came.
    EXPECT_EQ(window.shownFrames.back(), framesCame);
}

TEST_F(DisplayPaceTest, WithoutFramesTheToolkitIsPumpedEveryIntervalAndTheThreadSleepsBetween)
{
    runPasses(&pace, 1000, 0);
    EXPECT_TRUE(window.shownAt.empty());
    ASSERT_GE(window.pumpedAt.size(), 2u);
    for (size_t i = 1; i < window.pumpedAt.size(); i++)
        EXPECT_EQ(window.pumpedAt[i] - window.pumpedAt[i - 1], (uint32_t)DISPLAY_PUMP_INTERVAL_MS);
    // Each sleep ends no later than the next pump is due.
    for (int ms : window.sleeps) {
        EXPECT_GE(ms, 1);
        EXPECT_LE(ms, DISPLAY_PUMP_INTERVAL_MS);
    }
}

TEST_F(DisplayPaceTest, ASleepEndsWhenAHeldBackFrameIsDue)
{
    cv::Mat frame;
    DisplayPace_show(&pace, frame, 1, 1000, show);
    DisplayPace_poll(&pace, 1000, pollKey, sleepUntilWork);  // draws it
    DisplayPace_show(&pace, frame, 1, 1007, show);           // held back until 1012
    DisplayPace_poll(&pace, 1007, pollKey, sleepUntilWork);
    ASSERT_EQ(window.shownAt.size(), 1u);
    ASSERT_EQ(window.sleeps.size(), 1u);
    EXPECT_EQ(window.sleeps[0], 3);  // the pump at 1010 comes first
    DisplayPace_show(&pace, frame, 0, 1012, show);
    EXPECT_EQ(window.shownAt.size(), 2u);
}

}  // namespace
