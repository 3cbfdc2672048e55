// The program's workers in one table: each worker's routine, the flag it
// raises on entry and that is lowered to tell it to stop, what else tells it
// to stop, and when start-up starts it. Start-up starts them stage by stage,
// the program's end stops them all and waits for them, within one bound.
// Adding a worker is one entry in the table (app/workers.cpp).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/threads.h"

// How long the end waits for the workers: the poller may be in an ECU
// exchange of at most 745 ms, or in a reconnect's open and init exchange of
// at most 2780 ms; the compositor in a camera read, which with a live
// camera takes one frame time; the GPS worker in a wait for gpsd of
// GPS_POLL_WAIT_MS.
enum { WORKERS_STOP_TIMEOUT_MS = 10000 };

// When start-up starts a worker.
enum WorkerStage {
    WORKERS_AFTER_ECU_LINK,   // the ECU link is open
    WORKERS_AFTER_RECORDING,  // the camera and the recording are open
};

struct Worker {
    const char *name;                  // for the report of a failed start
    WorkerStage stage;
    PlatformThreadRoutine routine;
    std::atomic<uint8_t> *running;     // raised by the worker on entry; lowered to stop it
    void (*alsoStop)(void);            // whatever else releases it from a wait; may be null
    int (*wanted)(void);               // null, or 0 when the worker has nothing to do this run
};

// Starts the stage's workers in table order, each waited for until it has
// raised its running flag, so that lowering the flag at the end cannot
// come before. A worker that cannot be started is reported on standard
// output ("ERROR: Could not start the ... worker") and the later ones are
// not started. Returns 1 when all were started, 0 otherwise.
int Workers_startStage(WorkerStage stage);

// Tells every worker to stop, then waits for all of them to end, up to
// WORKERS_STOP_TIMEOUT_MS. Returns 1 when they have ended: after this no
// worker touches the ECU link, the camera or the frame hand-off. Returns 0
// when one still runs.
int Workers_stopAll(void);

// The thread start the table uses: Platform_beginThread in the program. A
// test seam, so that a test can make a worker's start fail.
extern int (*workersBeginThread)(PlatformThreadRoutine routine, unsigned stackSize, void *argument);
