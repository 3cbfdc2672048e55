// The frame hand-off between a compositor thread and the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "overlay/handoff.h"
#include "platform/clock.h"

namespace {

// Generous bound on a wait that only a hang would exceed.
enum { HANG_MS = 20000 };

std::vector<int> takenValues;

// Takes the waiting frame, noting its value; 1 when one was taken.
int takeAndNote(void)
{
    if (!Handoff_takePending())
        return 0;
    takenValues.push_back(Handoff_frame().at<cv::Vec3b>(0, 0)[0]);
    return 1;
}

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Handoff_reset();
        takenValues.clear();
    }
    void TearDown() override { Handoff_reset(); }
};

// Composes frames 1..count, each filled with its number and carrying it
// in its record, one pass each.
void composeFrames(int count, std::atomic<int> *handedOver)
{
    if (!Handoff_waitUntilOpen())
        return;
    for (int value = 1; value <= count; value++) {
        Handoff_composeImage().setTo(cv::Scalar::all(value));
        FrameTelemetry &telemetry = Handoff_composeTelemetry();
        telemetry.cameraTick = (uint32_t)value;
        for (TelemetryReading &reading : telemetry.readings.channel)
            reading = {value * 1.0, value * 2.0, value * 3.0, 0};
        if (!Handoff_handOver())
            return;
        handedOver->store(value);
    }
}

TEST_F(HandoffTest, EveryFrameIsTakenThenRecordedInOrderWithoutACopyWithItsOwnRecord)
{
    const int count = 40;
    std::atomic<int> handedOver{0};
    std::thread compositor(composeFrames, count, &handedOver);
    Handoff_open();

    std::vector<int> recorded;
    std::set<const uint8_t *> buffers;
    uint32_t begin = Platform_tickCount();
    while ((int)recorded.size() < count && Platform_tickCount() - begin < HANG_MS) {
        takeAndNote();
        if (!Handoff_frameReady()) {
            Handoff_waitForMainWork(1);
            continue;
        }
        // While the frame is not yet recorded the next one must wait, even
        // once it is composed.
        for (int poll = 0; poll < 3; poll++) {
            EXPECT_EQ(takeAndNote(), 0);
            Platform_sleep(1);
        }
        int value = Handoff_frame().at<cv::Vec3b>(0, 0)[0];
        recorded.push_back(value);
        buffers.insert(Handoff_frame().data);
        // The record that came with the image, not the one composed since.
        const FrameTelemetry &telemetry = Handoff_frameTelemetry();
        EXPECT_EQ(telemetry.cameraTick, (uint32_t)value);
        for (const TelemetryReading &reading : telemetry.readings.channel) {
            EXPECT_EQ(reading.value, value * 1.0);
            EXPECT_EQ(reading.minimum, value * 2.0);
            EXPECT_EQ(reading.maximum, value * 3.0);
        }
        Handoff_takeFrame();
    }
    compositor.join();

    std::vector<int> expected;
    for (int value = 1; value <= count; value++)
        expected.push_back(value);
    EXPECT_EQ(takenValues, expected);
    EXPECT_EQ(recorded, expected);
    // Two images take turns; a copy would show up as a third buffer or as
    // one only.
    EXPECT_EQ(buffers.size(), 2u);
}

// A compositor stuck waiting is released by the stop, wherever it waits:
// for the hand-off to open, or for a main thread that shows nothing more.
TEST_F(HandoffTest, StopReleasesTheCompositorWhereverItWaits)
{
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "waiting to be taken" : "waiting for the open");
        Handoff_reset();
        if (opened)
            Handoff_open();
        std::atomic<int> handedOver{0};
        std::atomic<bool> ended{false};
        std::thread compositor([&] {
            composeFrames(1, &handedOver);
            ended.store(true);
        });
        Platform_sleep(20);
        EXPECT_FALSE(ended.load());
        Handoff_stop();
        uint32_t begin = Platform_tickCount();
        while (!ended.load() && Platform_tickCount() - begin < HANG_MS)
            Platform_sleep(1);
        EXPECT_TRUE(ended.load());
        compositor.join();
        EXPECT_EQ(handedOver.load(), 0);
        EXPECT_EQ(Handoff_frameReady(), 0);
    }
}

}  // namespace
