// Taking the system down: the workers first, then what they used.
#pragma once

// How long shutdown waits for the workers: the poller may be in an ECU
// exchange of at most 745 ms, or in a reconnect's open and init exchange of
// at most 2780 ms; the compositor in a camera read, which with a live
// camera takes one frame time.
enum { SHUTDOWN_WORKER_STOP_TIMEOUT_MS = 10000 };

// Stops the workers and waits for them to end, up to a bound. Returns 1
// when they have ended: after this no worker touches the ECU link, the
// camera or the frame hand-off. Returns 0 when one still runs.
int Shutdown_stopWorkers(void);

// Closes the ECU connection the poller holds, once the workers have ended.
void Shutdown_closeEcuLink(void);

// The normal shutdown after the frame loop: workers, ECU link, recording,
// camera, window, hand-off images. When a worker does not end in time it
// ends the process instead (Shutdown_endLeavingWorkers with status 0), the
// recording finished.
void Shutdown_run(void);

// Ends the process at once with `status`, after flushing standard output
// and standard error, without releasing anything and without running
// static destructors: a worker that did not end may still use the camera,
// the images or the ECU link, and would find them torn down under it. The
// caller finishes what is its own (the recording) first.
[[noreturn]] void Shutdown_endLeavingWorkers(int status);
