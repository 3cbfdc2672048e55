#include "app/program.h"

#include <cstdio>
#include <unistd.h>

#include "app/frame_loop.h"
#include "app/signals.h"
#include "app/shutdown.h"
#include "app/startup.h"

int Program_run(void)
{
    FrameLoopState loop;
    FrameLoop_initState(&loop);
    Signals_install();
    if (Startup_run(&loop) != 0)
        return -1;
    if (FrameLoop_run(&loop, &frameLoopProgramHooks) != 0) {
        // The first file is finished; the program ends without its shutdown.
        // The workers are stopped first and the process ends without running
        // static destructors, which would otherwise pull the window toolkit
        // and the camera from under live threads.
        Shutdown_stopWorkers();
        fflush(stdout);
        fflush(stderr);
        _exit(255);
    }
    Shutdown_run();
    return 0;
}
