// The frame loop's hooks in the program: the window, the tick count, the
// frame hand-off and the recording.
#include "app/display.h"
#include "app/frame_loop.h"
#include "app/recording_pair.h"
#include "app/signals.h"
#include "overlay/compositor.h"
#include "overlay/handoff.h"
#include "platform/clock.h"

static void FrameLoop_showPendingFrame(void)
{
    Handoff_showPending(Display_show);
}

// The compositor has ended and handed over its last frame.
static int FrameLoop_compositorEnded(void)
{
    return overlayRunning.load() == 0 && !Handoff_frameReady();
}

static int FrameLoop_writeFrame(void)
{
    return RecordingPair_write(Handoff_frame(), Handoff_frameTelemetry());
}

static int FrameLoop_restartRecording(double fps)
{
    RecordingPair_finish();
    return RecordingPair_open(fps);
}

static FrameLoopHooks FrameLoop_programHooks(void)
{
    FrameLoopHooks hooks = {};
    hooks.showPendingFrame = FrameLoop_showPendingFrame;
    hooks.pollKey = Display_pollKey;
    hooks.tickCount = Platform_tickCount;
    hooks.frameReady = Handoff_frameReady;
    hooks.takeFrame = Handoff_takeFrame;
    hooks.compositorEnded = FrameLoop_compositorEnded;
    hooks.stopRequested = Signals_stopRequested;
    hooks.writerOpen = RecordingPair_isOpen;
    hooks.writeFrame = FrameLoop_writeFrame;
    hooks.restartWriter = FrameLoop_restartRecording;
    hooks.stopRecording = RecordingPair_finish;
    return hooks;
}

const FrameLoopHooks frameLoopProgramHooks = FrameLoop_programHooks();
