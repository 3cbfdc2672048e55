// Bringing the system up in its fixed order: the ECU link and the poller,
// the camera and the recording, the disk-sync worker and the compositor,
// the window, the fonts and the frame hand-off. Called by the program
// (app/program.h), which also undoes a start that failed half way.
#pragma once
#include "app/frame_loop.h"
#include "ecu/ecu_link.h"

// The kind of ECU link start-up opens, and on which device: the SSM link
// (ecu/ssm_link.h) on ECU_DEFAULT_DEVICE_PATH in the program, unless told
// otherwise before Program_run; the batched SSM link (ecu/ssm_batched_link.h)
// takes its settings from ssmBatchedSettings. The bench puts an
// instrumented kind here.
extern const EcuLinkKind *startupEcuLinkKind;
extern const char *startupEcuDevicePath;

// Opens the ECU link with its init exchange, the line left empty for the
// first read. Null when the link could not be opened.
EcuLink *Startup_openEcuLink(void);

// The link goes to the poller (pollLink), which holds it from then on and
// replaces it when the device is lost and comes back; the program's end
// closes it there.

enum StartupResult {
    STARTUP_RUNNING,      // the system runs
    STARTUP_NO_ECU_LINK,  // nothing was started
    STARTUP_FAILED,       // a later step failed: what was started must be undone
};

// Reports the cause of a failure on standard output.
StartupResult Startup_run(FrameLoopState *loop);
