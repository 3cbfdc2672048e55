// One pass: wait for a frame (polling keys), write it, take part in the
// frame-rate measurement, hand the slot back.
#include "app/frame_loop.h"

#include <cstdio>
#include <cstring>

#include "recording/file_names.h"

// Milliseconds of recording after which the frame rate is measured.
enum { MEASURE_AFTER_MS = 5000 };

void FrameLoop_initState(FrameLoopState *state)
{
    state->mainRunning = 1;
    state->framesWritten = 0;
    state->measuredFps = -1.0;
    state->startTick = 0;
    state->awaitingCamera = 0;
}

static void FrameLoop_pollOnce(FrameLoopState *state, const FrameLoopHooks *hooks)
{
    hooks->showPendingFrame();
    if (hooks->pollKey() == FRAME_LOOP_KEY_QUIT || hooks->stopRequested())
        state->mainRunning = 0;
}

// Waits for the next composed frame, showing it and polling the keyboard
// meanwhile. Returns 1 when a frame is pending, 0 when none will come after
// the user has asked to end: the compositor has ended (with the camera
// stream), or has handed over nothing within the last frame's wait.
static int FrameLoop_waitForFrame(FrameLoopState *state, const FrameLoopHooks *hooks, int firstPass)
{
    if (firstPass && hooks->frameReady())
        return 1;
    int endAsked = 0;
    uint32_t endAskedTick = 0;
    for (;;) {
        FrameLoop_pollOnce(state, hooks);
        if (hooks->frameReady())
            return 1;
        if (state->mainRunning)
            continue;
        if (hooks->compositorEnded())
            return 0;
        if (!endAsked) {
            endAsked = 1;
            endAskedTick = hooks->tickCount();
        } else if (hooks->tickCount() - endAskedTick >= FRAME_LOOP_LAST_FRAME_WAIT_MS) {
            return 0;
        }
    }
}

// Measures the frame rate once, more than five seconds after the start,
// and starts the recording anew at that rate. Returns 0 when the recording
// could not be created anew.
static int FrameLoop_measure(FrameLoopState *state, const FrameLoopHooks *hooks)
{
    uint32_t elapsed = hooks->tickCount() - state->startTick;
    if (elapsed <= MEASURE_AFTER_MS)
        return 1;
    elapsed = hooks->tickCount() - state->startTick;
    state->measuredFps = 1000.0 / ((double)elapsed / state->framesWritten);
    if (!hooks->restartWriter(state->measuredFps)) {
        printf("ERROR: Cound not create a video file %s\n", RECORDING_VIDEO_FILE_NAME);
        return 0;
    }
    printf("%f\n", state->measuredFps);
    fflush(stdout);
    return 1;
}

// A write the disk refused (full, failing): the recording ends here, with
// what it holds finished and playable, and the program goes on showing.
static void FrameLoop_stopRecordingAfter(int error, const FrameLoopHooks *hooks)
{
    printf("ERROR: Could not write the video file %s: %s\n", RECORDING_VIDEO_FILE_NAME, strerror(error));
    fflush(stdout);
    hooks->stopRecording();
}

// The recording follows the camera. A frame without a camera picture
// finishes the recording, as a full disk does, so that both files are
// whole; the first camera picture after that begins a new recording (the
// finished one kept under its kept name), measured anew like the first.
static void FrameLoop_followCamera(FrameLoopState *state, const FrameLoopHooks *hooks)
{
    int fromCamera = hooks->frameFromCamera();
    if (!fromCamera && hooks->writerOpen()) {
        hooks->stopRecording();
        state->awaitingCamera = 1;
    } else if (fromCamera && state->awaitingCamera) {
        state->awaitingCamera = 0;
        if (!hooks->beginRecording())
            return;
        state->framesWritten = 0;
        state->measuredFps = -1.0;
        state->startTick = hooks->tickCount();
    }
}

// Records the frame and counts it towards the measurement. Returns 0 when
// the recording could not be created anew.
static int FrameLoop_record(FrameLoopState *state, const FrameLoopHooks *hooks)
{
    FrameLoop_followCamera(state, hooks);
    if (!hooks->writerOpen())
        return 1;
    int error = hooks->writeFrame();
    if (error != 0) {
        FrameLoop_stopRecordingAfter(error, hooks);
        return 1;
    }
    if (state->measuredFps >= 0.0)
        return 1;
    state->framesWritten++;
    return FrameLoop_measure(state, hooks);
}

int FrameLoop_run(FrameLoopState *state, const FrameLoopHooks *hooks)
{
    int firstPass = 1;
    do {
        if (!FrameLoop_waitForFrame(state, hooks, firstPass))
            break;
        firstPass = 0;
        if (!FrameLoop_record(state, hooks))
            return -1;
        hooks->takeFrame();
    } while (state->mainRunning);
    return 0;
}
