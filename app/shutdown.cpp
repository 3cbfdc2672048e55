// The orderly shutdown.
#include "app/shutdown.h"

#include "app/display.h"
#include "app/recording.h"
#include "app/recording_sync.h"
#include "app/startup.h"
#include "overlay/compositor.h"
#include "overlay/handoff.h"
#include "platform/threads.h"
#include "telemetry/poller.h"

// How long shutdown waits for a worker: the poller may be in a cycle of six
// ECU exchanges of at most 745 ms each; the compositor in a camera read.
enum { WORKER_STOP_TIMEOUT_MS = 10000 };

void Shutdown_stopWorkers(void)
{
    overlayRunning.store(0);
    Handoff_stop();
    pollRunning.store(0);
    pollAbandon.store(1);
    recordingSyncRunning.store(0);
    Platform_waitThreadsEnded(WORKER_STOP_TIMEOUT_MS);
}

void Shutdown_run(void)
{
    Shutdown_stopWorkers();
    SSM_close(ssmHandle);
    ssmHandle = nullptr;
    Recording_release();
    Camera_release(capture);
    capture = nullptr;
    Display_destroyWindow();
    Handoff_releaseImages();
}
