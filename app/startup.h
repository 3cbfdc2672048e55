// Bringing the system up in its fixed order: the ECU link and the poller,
// the camera and the recording, the compositor, the window, the fonts and
// the frame hand-off.
#pragma once
#include "app/frame_loop.h"
#include "ecu/ssm.h"

// Opens the ECU link with its init exchange and leaves the line empty for
// the first read. Null when the link could not be opened.
SsmHandle Startup_openEcuLink(void);

// The connection goes to the poller (pollHandle), which holds it from then
// on and replaces it when the device is lost and comes back; shutdown
// closes it there.

// Returns 0 when the system runs, -1 when the ECU link or the display could
// not be opened (the cause has been reported).
int Startup_run(FrameLoopState *loop);
