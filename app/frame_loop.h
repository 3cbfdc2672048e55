// The main thread's frame loop: wait for each composed frame while polling
// the keyboard, record it, measure the frame rate actually achieved after
// five seconds and start the recording anew at that rate. The recording
// follows the camera: it is finished when the frames stop being camera
// pictures (the camera was lost), and a new one begins, measured like the
// first, when they are camera pictures again.
#pragma once
#include <cstdint>

// Loop state, owned by the main thread.
struct FrameLoopState {
    uint8_t mainRunning;     // lowered when q is seen
    uint32_t framesWritten;  // frames written while measuring
    double measuredFps;      // negative until measured
    uint32_t startTick;      // start of the measuring interval
    uint8_t awaitingCamera;  // the recording was finished when the camera was lost
};

// What the loop does to the world, so that tests can run it on a scripted
// clock, keyboard and compositor. Tables of hooks are filled member by
// member, by name: several slots share a type and would swap silently in a
// positional list.
struct FrameLoopHooks {
    void (*showPendingFrame)(void);    // shows the frame the compositor has handed over, if any
    int (*pollKey)(void);              // polls the window for 1 ms: key code or -1
    uint32_t (*tickCount)(void);
    int (*frameReady)(void);           // 1 while a shown frame waits to be recorded
    void (*takeFrame)(void);           // the frame is recorded: its slot is free
    int (*compositorEnded)(void);      // 1 once the compositor will hand over no more frames
    int (*stopRequested)(void);        // 1 once a signal asked the program to end
    int (*writerOpen)(void);
    int (*writeFrame)(void);           // 0, or the errno value of a write the disk refused
    int (*restartWriter)(double fps);  // finishes the file, creates it anew; 1 on success
    void (*stopRecording)(void);       // finishes what was written; afterwards writerOpen is 0
    int (*frameFromCamera)(void);      // 1 when the ready frame's picture came from the camera
    int (*beginRecording)(void);       // keeps the last recording, creates a new one; 1 on success
};

enum { FRAME_LOOP_KEY_QUIT = 113 };

// After q (or a stop request) the loop still records the frame under way,
// but waits for it at most this long: a compositor stuck in a camera read
// would otherwise keep the program from ever reaching its shutdown.
enum { FRAME_LOOP_LAST_FRAME_WAIT_MS = 5000 };  // 'q'; 'Q' (81) and every other key are ignored

void FrameLoop_initState(FrameLoopState *state);

// Runs until q (or a stop request) has been seen and the pass is complete,
// or the last frame did not come in time. Returns 0, or -1 when the recording could not be created anew.
int FrameLoop_run(FrameLoopState *state, const FrameLoopHooks *hooks);

// The program's own hooks: the window, the tick count, the frame hand-off
// and the recording. The bench puts its instruments around some of them
// before the program runs.
extern FrameLoopHooks frameLoopProgramHooks;
