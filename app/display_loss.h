// Ending on a lost display. When the connection to the X server breaks, the
// window toolkit prints a warning and calls exit(1) from inside the key poll,
// on the main thread. There is no hook for it in the toolkit, so the
// program watches for exits it did not ask for while the frame loop runs:
// such an exit finishes the recording as q would, prints
// "ERROR: Lost the display" and ends the process with status 255 at once,
// before any static destructor could pull something from under a worker.
#pragma once

// Called on the main thread, which owns the recording, just before the
// frame loop. From here until DisplayLoss_disarm, an exit the program did
// not ask for calls `finish` on the main thread (it stops the workers and
// finishes the recording), reports the lost display and ends with 255.
void DisplayLoss_arm(void (*finish)(void));

// The program ends on its own from here on: exits are its own again.
void DisplayLoss_disarm(void);

// Called by the main thread at every key poll: when another thread has
// called exit, this is where the main thread finishes the recording and
// ends the process. Does not return in that case.
void DisplayLoss_check(void);
