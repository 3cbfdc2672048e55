// Noticing a lost display. When the connection to the X server breaks, the
// window toolkit prints a warning and calls exit(1) from inside the key poll,
// on the main thread. There is no hook for it in the toolkit, so the
// program watches for exits it did not ask for while the frame loop runs,
// and reports each through the callbacks it was armed with; what the end
// then does (finish the recording, print "ERROR: Lost the display", end
// with 255) is the program's (app/program.h). Called by the program (arm,
// disarm) and by the window (check, at each key poll and show).
#pragma once

struct DisplayLossCallbacks {
    // Called on the main thread, which owns the recording, when the display
    // was lost; does not return (it ends the process).
    void (*lostOnMainThread)(void);
    // Called on the thread that exited when the main thread did not come to
    // take the loss over in time; does not return.
    void (*mainThreadDidNotCome)(void);
};

// Called on the main thread just before the frame loop. From here until
// DisplayLoss_disarm, an exit the program did not ask for is reported
// through `callbacks`, before any static destructor runs.
void DisplayLoss_arm(const DisplayLossCallbacks *callbacks);

// The program ends on its own from here on: exits are its own again.
void DisplayLoss_disarm(void);

// Called by the main thread at every key poll: when another thread has
// called exit, this is where the main thread takes the loss over. Does not
// return in that case.
void DisplayLoss_check(void);
