// The program's life, start to end, in one place: start-up (app/startup.h),
// the frame loop (app/frame_loop.h) and every way the process ends: q or a
// stop signal (the orderly end), a second signal, a worker that will not
// stop, a lost display, a recording that could not be created anew, a
// failed start. Called by main (and by the test and bench builds of the
// program).
//
//   main -> Program_run -> Startup_run -> Workers_startStage
//                       -> FrameLoop_run (the window, the hand-off, the recording)
//                       -> the end: Workers_stopAll, the recording finished
//                          or discarded, then what the workers used released
#pragma once

// Returns the exit status (0 after q or a stop signal, -1 when start-up
// failed); the other ends do not return.
int Program_run(void);

// The orderly end after q or a stop signal: the workers stopped, the
// recording finished, the ECU link, the camera, the window and the
// hand-off's images released; returns 0. When a worker does not stop in
// time the process ends instead, with status 0, the recording finished.
int Program_end(void);

// Called when the orderly end begins, before anything is stopped: the
// bench closes its allocation count here. Null in the program.
extern void (*programBeforeEnd)(void);
