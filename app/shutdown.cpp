// The orderly shutdown, and the end for when a worker will not stop.
#include "app/shutdown.h"

#include <unistd.h>

#include <cstdio>

#include "app/display.h"
#include "app/recording_pair.h"
#include "app/recording_sync.h"
#include "app/startup.h"
#include "ecu/ssm.h"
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

// The connection the poller held when it ended: the one opened at start-up
// or the one it reconnected with; none while the device is away, whose
// descriptor the poller has already released.
void Shutdown_closeEcuLink(void)
{
    if (pollHandle != nullptr)
        SSM_close(pollHandle);
    pollHandle = nullptr;
}

void Shutdown_run(void)
{
    if (!Shutdown_stopWorkers()) {
        // The recording is the main thread's alone: finishing it writes the
        // video's index that makes the file playable, and closes its CSV.
        RecordingPair_finish();
        fprintf(stderr, "dialcam: a worker did not stop (camera or ECU link not answering); ending without "
                        "releasing them\n");
        Shutdown_endLeavingWorkers(0);
    }
    Shutdown_closeEcuLink();
    RecordingPair_finish();
    Camera_release(capture);
    capture = nullptr;
    Display_destroyWindow();
    Handoff_releaseImages();
}
