// The frame loop's hooks in the program: the window, the tick count, the
// compositor's hand-off flags and the recording.
#include "app/display.h"
#include "app/frame_loop.h"
#include "app/recording.h"
#include "app/signals.h"
#include "overlay/compositor.h"
#include "platform/clock.h"

static int FrameLoop_frameReady(void)
{
    return frameReady.load() == 1;
}

static void FrameLoop_takeFrame(void)
{
    frameReady.store(0);
}

// The compositor has ended and handed over its last frame.
static int FrameLoop_compositorEnded(void)
{
    return overlayRunning.load() == 0 && frameReady.load() == 0;
}

static void FrameLoop_writeCanvas(void)
{
    Recording_write(canvas);
}

static int FrameLoop_restartRecording(double fps)
{
    Recording_release();
    return Recording_open(fps);
}

const FrameLoopHooks frameLoopProgramHooks = {
    Display_pollKey,
    Platform_tickCount,
    FrameLoop_frameReady,
    FrameLoop_takeFrame,
    FrameLoop_compositorEnded,
    Signals_stopRequested,
    Recording_isOpen,
    FrameLoop_writeCanvas,
    FrameLoop_restartRecording,
};
