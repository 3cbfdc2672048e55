#include "app/program.h"

#include "app/console.h"
#include "app/display_loss.h"
#include "app/frame_loop.h"
#include "app/recording_pair.h"
#include "app/signals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "platform/clock.h"

// The end on a lost display: the recording is finished as on q. The
// window, which lives on the lost connection, is left alone.
static void Program_finishRecording(void)
{
    Shutdown_stopWorkers();
    RecordingPair_finish();
}

int Program_run(void)
{
    recordingStartTick = Platform_tickCount();
    Console_protect();
    FrameLoopState loop;
    FrameLoop_initState(&loop);
    Signals_install();
    if (Startup_run(&loop) != 0)
        return -1;
    DisplayLoss_arm(Program_finishRecording);
    int looped = FrameLoop_run(&loop, &frameLoopProgramHooks);
    DisplayLoss_disarm();
    if (looped != 0) {
        // The recording could not be created anew; the file before it is
        // finished. The program ends without its shutdown.
        Shutdown_stopWorkers();
        Shutdown_endLeavingWorkers(255);
    }
    Shutdown_run();
    return 0;
}
