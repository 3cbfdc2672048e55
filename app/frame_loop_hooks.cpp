// The frame loop's hooks in the program: the window, the tick count, the
// frame hand-off and the recording.
#include <cstdio>

#include "app/display.h"
#include "app/display_pace.h"
#include "app/frame_loop.h"
#include "app/signals.h"
#include "app/startup.h"
#include "overlay/compositor.h"
#include "overlay/handoff.h"
#include "platform/clock.h"
#include "recording/recording.h"

static DisplayPace displayPace;

// Takes the composed frame waiting in the hand-off, and shows the newest
// frame when the window's pace allows.
static void FrameLoop_showPendingFrame(void)
{
    int arrived = Handoff_takePending();
    DisplayPace_show(&displayPace, Handoff_frame(), arrived, Platform_tickCount(), Display_show);
}

static int FrameLoop_pollKey(void)
{
    return DisplayPace_poll(&displayPace, Platform_tickCount(), Display_pollKey, Handoff_waitForMainWork);
}

// The compositor has ended and handed over its last frame.
static int FrameLoop_compositorEnded(void)
{
    return overlayRunning.load() == 0 && !Handoff_frameReady();
}

// A recording whose folder or file was removed meanwhile is reported once
// and finished; nothing more is written into it.
static int FrameLoop_writeFrame(void)
{
    if (const char *removed = Recording_removedFile()) {
        printf("ERROR: The recording %s was removed\n", removed);
        fflush(stdout);
        Recording_finish();
        return 0;
    }
    return Recording_write(Handoff_frame(), Handoff_frameTelemetry());
}

static int FrameLoop_restartRecording(double fps)
{
    Recording_finish();
    return Recording_open(fps) == 0;
}

static void FrameLoop_stopRecording(void)
{
    Recording_finish();
}

static int FrameLoop_frameFromCamera(void)
{
    return Handoff_frameTelemetry().fromCamera;
}

static int FrameLoop_beginRecording(void)
{
    return Startup_beginRecording() == 0;
}

static FrameLoopHooks FrameLoop_programHooks(void)
{
    FrameLoopHooks hooks = {};
    hooks.showPendingFrame = FrameLoop_showPendingFrame;
    hooks.pollKey = FrameLoop_pollKey;
    hooks.tickCount = Platform_tickCount;
    hooks.frameReady = Handoff_frameReady;
    hooks.takeFrame = Handoff_takeFrame;
    hooks.compositorEnded = FrameLoop_compositorEnded;
    hooks.stopRequested = Signals_stopRequested;
    hooks.writerOpen = Recording_isOpen;
    hooks.writeFrame = FrameLoop_writeFrame;
    hooks.restartWriter = FrameLoop_restartRecording;
    hooks.stopRecording = FrameLoop_stopRecording;
    hooks.frameFromCamera = FrameLoop_frameFromCamera;
    hooks.beginRecording = FrameLoop_beginRecording;
    return hooks;
}

FrameLoopHooks frameLoopProgramHooks = FrameLoop_programHooks();
