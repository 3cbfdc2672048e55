// The frame loop on a scripted keyboard, clock, compositor and recording.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "app/frame_loop.h"

namespace {

// The world the loop sees. Frames arrive after a given number of key polls;
// keys are delivered by poll number; the clock answers from a script.
struct World {
    int polls = 0;
    int pollsPerFrame = 3;        // a frame becomes ready every this many polls
    int pollsSinceFrame = 0;
    bool frameReady = false;
    int framesQueued = 0;         // frames the compositor has ready behind the
                                  // pending one: each take makes the next pending
    bool compositorEnded = false; // no more frames will come
    std::vector<int> keyAtPoll;   // key returned by poll i (index), -1 beyond
    bool stopAtPoll5 = false;
    std::deque<uint32_t> ticks;   // answers of tickCount, in order
    uint32_t lastTick = 0;
    bool writerOpen = true;
    bool restartSucceeds = true;
    int framesWritten = 0;
    int refuseFrom = -1;          // writes from this frame on fail with ENOSPC
    int recordingsStopped = 0;
    int framesTaken = 0;
    std::vector<double> restartedAt;
    int cameraLostFrom = -1;      // frames from this one on have no camera picture...
    int cameraBackFrom = -1;      // ...up to this one, where the camera is back
    bool beginSucceeds = true;
    int recordingsBegun = 0;
};

World world;

int pollKey()
{
    int key = world.polls < (int)world.keyAtPoll.size() ? world.keyAtPoll[world.polls] : -1;
    world.polls++;
    if (!world.frameReady && !world.compositorEnded && ++world.pollsSinceFrame >= world.pollsPerFrame) {
        world.frameReady = true;
        world.pollsSinceFrame = 0;
    }
    return key;
}

uint32_t tickCount()
{
    if (!world.ticks.empty()) {
        world.lastTick = world.ticks.front();
        world.ticks.pop_front();
    }
    return world.lastTick;
}

int frameReady() { return world.frameReady; }
void takeFrame()
{
    world.framesTaken++;
    world.frameReady = world.framesQueued > 0;
    if (world.framesQueued > 0)
        world.framesQueued--;
}
int compositorEnded() { return world.compositorEnded && !world.frameReady; }
int stopRequested() { return world.stopAtPoll5 && world.polls >= 5; }
int writerOpen() { return world.writerOpen; }
int writeFrame()
{
    if (world.refuseFrom >= 0 && world.framesWritten >= world.refuseFrom)
        return ENOSPC;
    world.framesWritten++;
    return 0;
}
void stopRecording()
{
    world.recordingsStopped++;
    world.writerOpen = false;
}
int restartWriter(double fps)
{
    world.restartedAt.push_back(fps);
    world.writerOpen = world.restartSucceeds;
    return world.restartSucceeds;
}

void showPendingFrame() {}

int frameFromCamera()
{
    int frame = world.framesTaken;  // the ready frame's number
    bool lost = world.cameraLostFrom >= 0 && frame >= world.cameraLostFrom &&
                (world.cameraBackFrom < 0 || frame < world.cameraBackFrom);
    return !lost;
}
int beginRecording()
{
    world.recordingsBegun++;
    world.writerOpen = world.beginSucceeds;
    return world.beginSucceeds;
}

FrameLoopHooks scriptedHooksTable()
{
    FrameLoopHooks hooks = {};
    hooks.showPendingFrame = showPendingFrame;
    hooks.pollKey = pollKey;
    hooks.tickCount = tickCount;
    hooks.frameReady = frameReady;
    hooks.takeFrame = takeFrame;
    hooks.compositorEnded = compositorEnded;
    hooks.stopRequested = stopRequested;
    hooks.writerOpen = writerOpen;
    hooks.writeFrame = writeFrame;
    hooks.restartWriter = restartWriter;
    hooks.stopRecording = stopRecording;
    hooks.frameFromCamera = frameFromCamera;
    hooks.beginRecording = beginRecording;
    return hooks;
}

const FrameLoopHooks scriptedHooks = scriptedHooksTable();

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = World();
        FrameLoop_initState(&state);
        state.startTick = 0;
    }
    int run(std::string *printed = nullptr)
    {
        testing::internal::CaptureStdout();
        int result = FrameLoop_run(&state, &scriptedHooks);
        std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return result;
    }
    FrameLoopState state;
};

TEST_F(FrameLoopTest, OnlyLowerCaseQEndsTheLoopAfterOneMoreFrame)
{
    // Q, Escape, space and other keys at polls 0..3, q at poll 7: the frame
    // after q is still written, then the loop ends.
    world.keyAtPoll = {81, 27, 32, 'a', -1, -1, -1, 113};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(state.mainRunning, 0);
    EXPECT_EQ(world.polls, 9);  // q at poll 8 (index 7); the frame comes at poll 9
    EXPECT_EQ(world.framesWritten, 3);
    EXPECT_EQ(world.framesTaken, 3);
}

TEST_F(FrameLoopTest, FirstPassSkipsPollingWhenAFrameIsAlreadyReady)
{
    world.frameReady = true;  // raised during start-up
    world.keyAtPoll = {113};  // q waiting in the window
    EXPECT_EQ(run(), 0);
    // Pass 1 polls nothing; pass 2 sees q and ends after its frame.
    EXPECT_EQ(world.framesWritten, 2);
}

TEST_F(FrameLoopTest, LaterPassesPollAtLeastOnceEvenWithAFramePending)
{
    // The compositor is ahead: a frame is pending when every pass begins.
    world.frameReady = true;
    world.framesQueued = 10;
    world.keyAtPoll = {-1, 113};
    EXPECT_EQ(run(), 0);
    // Pass 1 polls nothing; passes 2 and 3 poll once each, and q at the
    // second poll ends the loop after pass 3's frame.
    EXPECT_EQ(world.polls, 2);
    EXPECT_EQ(world.framesWritten, 3);
}

TEST_F(FrameLoopTest, StopRequestEndsTheLoopLikeQ)
{
    world.stopAtPoll5 = true;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(world.framesWritten, 2);  // frames at polls 3 and 6
}

TEST_F(FrameLoopTest, EndedCompositorLetsQEndTheWait)
{
    world.compositorEnded = true;  // the camera stream has ended
    world.keyAtPoll = {-1, -1, -1, -1, 113};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(world.polls, 5);
    EXPECT_EQ(world.framesWritten, 0);
}

// A compositor stuck in a camera read hands over nothing after q: the loop
// waits for the last frame a bounded time, then ends without it. A frame
// that comes within the wait is still recorded.
struct LastFrameCase {
    const char *name;
    std::vector<uint32_t> ticks;  // readings after q, one per poll without a frame
    int frameAtPoll;              // poll (counted from 1) at which the frame comes; 0: never
    int polls;
    int framesWritten;
};

class FrameLoopLastFrameTest : public FrameLoopTest, public ::testing::WithParamInterface<LastFrameCase> {};

TEST_P(FrameLoopLastFrameTest, WaitsForTheLastFrameABoundedTime)
{
    const LastFrameCase &c = GetParam();
    world.pollsPerFrame = c.frameAtPoll > 0 ? c.frameAtPoll : 1000000;
    world.keyAtPoll = {113};
    world.ticks.assign(c.ticks.begin(), c.ticks.end());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(world.polls, c.polls);
    EXPECT_EQ(world.framesWritten, c.framesWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLoopLastFrameTest,
    ::testing::Values(
        LastFrameCase{"NeverComesEndsAtTheBound", {100, 1100, 5099, 5100}, 0, 4, 0},
        LastFrameCase{"TickCounterWrapsDuringTheWait", {0xFFFFFF00u, 0x00001000u, 0x00001288u}, 0, 3, 0},
        LastFrameCase{"ComesJustInTime", {100, 1100, 5099}, 4, 4, 1}),
    [](const ::testing::TestParamInfo<LastFrameCase> &info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, WithoutWriterNothingIsRecordedOrMeasured)
{
    world.writerOpen = false;
    world.ticks = {9000, 9000, 9000};
    world.keyAtPoll.assign(20, -1);
    world.keyAtPoll.push_back(113);
    std::string printed;
    EXPECT_EQ(run(&printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(world.framesWritten, 0);
    EXPECT_GT(world.framesTaken, 5);
    EXPECT_TRUE(world.restartedAt.empty());
}

TEST_F(FrameLoopTest, RefusedWriteStopsRecordingOnceAndShowingGoesOn)
{
    // Refused before and after the measurement: one line each time, the
    // recording stopped, frames still taken until q, status 0.
    struct Case {
        int refuseFrom;
        std::vector<uint32_t> ticks;
        std::string printed;
    } cases[] = {
        {3, {1000}, "ERROR: Could not write the video file capture.avi: No space left on device\n"},
        {4, {1000, 1000, 6000, 6000},
         "0.500000\nERROR: Could not write the video file capture.avi: No space left on device\n"},
    };
    for (const Case &c : cases) {
        world = World();
        FrameLoop_initState(&state);
        state.startTick = 0;
        world.refuseFrom = c.refuseFrom;
        world.ticks.assign(c.ticks.begin(), c.ticks.end());
        world.keyAtPoll.assign(30, -1);
        world.keyAtPoll.push_back(113);
        std::string printed;
        EXPECT_EQ(run(&printed), 0);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(world.recordingsStopped, 1);
        EXPECT_EQ(world.framesWritten, c.refuseFrom);
        EXPECT_EQ(world.framesTaken, 11);  // every frame up to the one after q
    }
}

// The camera is lost at frame 5 and back at frame 8: the recording is
// finished at the first frame without a camera picture and a new one begins
// with the first camera picture after it, unless there was no recording to
// follow the camera, or the new one cannot begin.
struct CameraLossCase {
    const char *name;
    bool recordingAtLoss;
    bool beginSucceeds;
    int recordingsStopped;
    int recordingsBegun;
    bool writesAfterReturn;
};

class FrameLoopCameraLossTest : public FrameLoopTest, public ::testing::WithParamInterface<CameraLossCase> {};

TEST_P(FrameLoopCameraLossTest, RecordingFollowsTheCamera)
{
    const CameraLossCase &c = GetParam();
    world.writerOpen = c.recordingAtLoss;
    world.beginSucceeds = c.beginSucceeds;
    world.cameraLostFrom = 5;
    world.cameraBackFrom = 8;
    world.keyAtPoll.assign(35, -1);
    world.keyAtPoll.push_back(113);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(world.framesTaken, 12);  // every frame up to the one after q
    EXPECT_EQ(world.recordingsStopped, c.recordingsStopped);
    EXPECT_EQ(world.recordingsBegun, c.recordingsBegun);
    int written = (c.recordingAtLoss ? 5 : 0) + (c.writesAfterReturn ? 12 - 8 : 0);
    EXPECT_EQ(world.framesWritten, written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLoopCameraLossTest,
    ::testing::Values(CameraLossCase{"FinishedAndBegunAnew", true, true, 1, 1, true},
                      CameraLossCase{"NoRecordingNoNewOne", false, true, 0, 0, false},
                      CameraLossCase{"NewOneRefused", true, false, 1, 1, false}),
    [](const ::testing::TestParamInfo<CameraLossCase> &info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, RecordingBegunAfterTheCameraIsBackIsMeasuredAnew)
{
    world.cameraLostFrom = 5;
    world.cameraBackFrom = 8;
    // Frame 0: 1000; frame 1 measures (6000, 6000); frame 8 begins at
    // 10000 and reads 11000; frame 9 measures (16001, 16001).
    world.ticks = {1000, 6000, 6000, 10000, 11000, 16001, 16001};
    world.keyAtPoll.assign(35, -1);
    world.keyAtPoll.push_back(113);
    std::string printed;
    EXPECT_EQ(run(&printed), 0);
    EXPECT_EQ(printed, "0.333333\n0.333278\n");
    EXPECT_EQ(world.restartedAt.size(), 2u);
    EXPECT_EQ(world.recordingsBegun, 1);
}

// Measurement cases: frames counted, the tick readings of the frames, the
// rate printed. The last frame's first reading triggers; the second reading
// follows it.
struct MeasureCase {
    const char *name;
    uint32_t startTick;
    std::vector<uint32_t> ticks;  // one reading per frame, then the second reading
    int framesBeforeTrigger;
    std::string printed;
};

class FrameLoopMeasureTest : public FrameLoopTest, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(FrameLoopMeasureTest, MeasuresOnceStrictlyAfterFiveSeconds)
{
    const MeasureCase &c = GetParam();
    state.startTick = c.startTick;
    world.ticks.assign(c.ticks.begin(), c.ticks.end());
    // Enough passes for the trigger and a few after it; q comes late.
    int passes = c.framesBeforeTrigger + 1 + 3;
    world.keyAtPoll.assign(passes * world.pollsPerFrame - 1, -1);
    world.keyAtPoll.push_back(113);
    std::string printed;
    EXPECT_EQ(run(&printed), 0);
    EXPECT_EQ(printed, c.printed);
    ASSERT_EQ(world.restartedAt.size(), 1u);
    EXPECT_EQ(state.framesWritten, (uint32_t)c.framesBeforeTrigger + 1);
    EXPECT_EQ(world.framesWritten, passes);  // frames after the measurement are written too
}

std::vector<uint32_t> readings(int frames, uint32_t each, uint32_t trigger, uint32_t second)
{
    std::vector<uint32_t> t(frames, each);
    t.push_back(trigger);
    t.push_back(second);
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLoopMeasureTest,
    ::testing::Values(
        MeasureCase{"SeventyFiveFrames", 1000, readings(74, 5000, 6001, 6003), 74, "14.991005\n"},
        MeasureCase{"FastCamera", 0, readings(299, 4000, 5001, 5001), 299, "59.988002\n"},
        // Exactly 5000 ms does not count: measured at the next frame.
        MeasureCase{"ExactlyFiveSecondsWaits", 0, readings(10, 5000, 5001, 5010), 10, "2.195609\n"},
        // The counter wraps between the start and the measurement.
        MeasureCase{"TickCounterWraps", 0xFFFFF000u, readings(74, 0xFFFFFFFFu, 0x00000389u, 0x0000038Bu),
                    74, "14.991005\n"}),
    [](const ::testing::TestParamInfo<MeasureCase> &info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, FailedRestartReportsAndEndsWithMinusOne)
{
    world.restartSucceeds = false;
    world.ticks = {6000, 6000};
    std::string printed;
    EXPECT_EQ(run(&printed), -1);
    EXPECT_EQ(printed, "ERROR: Cound not create a video file capture.avi\n");
    EXPECT_EQ(world.framesWritten, 1);
    EXPECT_EQ(world.framesTaken, 0);
}

}  // namespace
