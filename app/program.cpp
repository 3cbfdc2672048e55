#include "app/program.h"

#include "app/console.h"
#include "app/frame_loop.h"
#include "app/signals.h"
#include "app/shutdown.h"
#include "app/startup.h"

int Program_run(void)
{
    Console_protect();
    FrameLoopState loop;
    FrameLoop_initState(&loop);
    Signals_install();
    if (Startup_run(&loop) != 0)
        return -1;
    if (FrameLoop_run(&loop, &frameLoopProgramHooks) != 0) {
        // The recording could not be created anew; the file before it is
        // finished. The program ends without its shutdown.
        Shutdown_stopWorkers();
        Shutdown_endLeavingWorkers(255);
    }
    Shutdown_run();
    return 0;
}
