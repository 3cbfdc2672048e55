// Bringing the system up in its fixed order, and taking it down again.
#pragma once
#include "app/frame_loop.h"

// Start-up steps 1 to 11. Returns 0 when the system runs, -1 when the ECU
// link or the display could not be opened (the cause has been reported).
int Startup_run(FrameLoopState *loop);

// Stops both workers and waits for them to end: after this no worker
// touches the ECU link, the camera or the canvas.
void Shutdown_stopWorkers(void);

// The normal shutdown after the frame loop: workers, ECU link, recording,
// camera, window, canvas.
void Shutdown_run(void);
