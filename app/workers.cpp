// The worker table.
#include "app/workers.h"

#include <cstdio>

#include "gps/gps_worker.h"
#include "overlay/compositor.h"
#include "overlay/handoff.h"
#include "platform/clock.h"
#include "recording/recording.h"
#include "recording/recording_sync.h"
#include "telemetry/poller.h"

int (*workersBeginThread)(PlatformThreadRoutine, unsigned, void *) = Platform_beginThread;

// The poller makes no further request once told to abandon its cycle.
static void Workers_abandonPolling(void)
{
    pollAbandon.store(1);
}

// In start order; stopped in table order as well.
static const Worker WORKERS[] = {
    {"poller", WORKERS_AFTER_ECU_LINK, pollThread, &pollRunning, Workers_abandonPolling, nullptr},
    // Early, so that it is connected before the car crosses the line.
    {"GPS", WORKERS_AFTER_ECU_LINK, gpsThread, &gpsRunning, nullptr, GpsWorker_wanted},
    {"disk sync", WORKERS_AFTER_RECORDING, recordingSyncThread, &recordingSyncRunning, nullptr, Recording_isOpen},
    {"compositor", WORKERS_AFTER_RECORDING, overlayThread, &overlayRunning, Handoff_stop, nullptr},
};

int Workers_startStage(WorkerStage stage)
{
    for (const Worker &worker : WORKERS) {
        if (worker.stage != stage || (worker.wanted != nullptr && !worker.wanted()))
            continue;
        if (!workersBeginThread(worker.routine, 0, nullptr)) {
            printf("ERROR: Could not start the %s worker\n", worker.name);
            return 0;
        }
        while (worker.running->load() == 0)
            Platform_sleep(1);
    }
    return 1;
}

int Workers_stopAll(void)
{
    for (const Worker &worker : WORKERS) {
        worker.running->store(0);
        if (worker.alsoStop != nullptr)
            worker.alsoStop();
    }
    return Platform_waitThreadsEnded(WORKERS_STOP_TIMEOUT_MS);
}
