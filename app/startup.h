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

// The camera chosen: index -1 with an empty path opens the first camera
// that opens (the default), else ROOT/video<index>, or the path.
extern int startupCameraIndex;
extern const char *startupCameraPath;

// 1 (the default): the camera's frames are recorded; 0: only shown.
extern int startupRecords;
// 1 (the default): an earlier recording is kept under a dated name; 0: the
// new recording overwrites it.
extern int startupKeepsEarlier;

// Opens the ECU link with its init exchange, the line left empty for the
// first read. Null when the link could not be opened.
EcuLink *Startup_openEcuLink(void);

// The link goes to the poller (pollLink), which holds it from then on and
// replaces it when the device is lost and comes back; the program's end
// closes it there.

// Begins a recording: the earlier one in the working folder kept under its
// kept name, then both files created at the start rate. Returns 0, or the
// errno value of the step that failed, reported on standard output (then
// nothing is recorded rather than overwrite the earlier one). Called at
// start-up, and by the frame loop when a lost camera is back.
int Startup_beginRecording(void);

enum StartupResult {
    STARTUP_RUNNING,      // the system runs
    STARTUP_NO_ECU_LINK,  // nothing was started
    STARTUP_FAILED,       // a later step failed: what was started must be undone
    STARTUP_STOPPED,      // a stop was asked for before the frame loop: undo as for a failure, end with 0
};

// Reports the cause of a failure on standard output.
StartupResult Startup_run(FrameLoopState *loop);
