// The orderly shutdown, and the end for when a worker will not stop.
#include "app/shutdown.h"

#include <unistd.h>

#include <cstdio>

#include "app/display.h"
#include "app/recording.h"
#include "app/recording_sync.h"
#include "app/startup.h"
#include "overlay/compositor.h"
#include "overlay/handoff.h"
#include "platform/threads.h"
#include "telemetry/poller.h"

int Shutdown_stopWorkers(void)
{
    overlayRunning.store(0);
    Handoff_stop();
    pollRunning.store(0);
    pollAbandon.store(1);
    recordingSyncRunning.store(0);
    return Platform_waitThreadsEnded(SHUTDOWN_WORKER_STOP_TIMEOUT_MS);
}

void Shutdown_endLeavingWorkers(int status)
{
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

void Shutdown_run(void)
{
    if (!Shutdown_stopWorkers()) {
        // The recording is the main thread's alone: finishing it writes the
        // index that makes the file playable.
        Recording_release();
        fprintf(stderr, "dialcam: a worker did not stop (camera or ECU link not answering); ending without "
                        "releasing them\n");
        Shutdown_endLeavingWorkers(0);
    }
    SSM_close(ssmHandle);
    ssmHandle = nullptr;
    Recording_release();
    Camera_release(capture);
    capture = nullptr;
    Display_destroyWindow();
    Handoff_releaseImages();
}
