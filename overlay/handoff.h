// The frame hand-off between the compositor (a worker) and the main thread,
// which owns the window and the recording. Two canvas-sized images take
// turns: the compositor composes into one while the main thread records the
// other, and swapping them hands a frame over without a copy. Each image has
// a record of its own beside it (the telemetry its dials were drawn from,
// the tick its camera image was taken at) that is swapped with it, so the
// two travel together and cannot disagree.
//
// The states a composed frame goes through, with the flag that marks each:
//
//    composing                 compositor draws into its own image
//       | Handoff_handOver     raises pendingShow, then sleeps until it falls
//       v
//    waiting to be taken       pendingShow = 1
//       | Handoff_takePending  main thread, once frameReady = 0: swaps the
//       |                      images, lowers pendingShow (and may show the
//       |                      frame: app/display_pace.h)
//       v
//    taken                     the compositor wakes as pendingShow falls and
//       |                      raises frameReady
//       v
//    ready to record           frameReady = 1: Handoff_frame() holds it
//       | Handoff_takeFrame    main thread, after recording it
//       v
//    recorded                  its image goes back to the compositor at the
//                              next swap and is composed over
//
// Each flag has one writer per direction: only the compositor raises them
// and only the main thread lowers them, so neither needs a lock; a condition
// wakes the side that waits for a flag the moment the other side changes it.
// The frame is taken the moment the previous one is recorded. Handoff_stop
// releases a compositor waiting for a main thread that will take nothing
// more.
#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

#include "gps/gps_snapshot.h"
#include "telemetry/snapshot.h"

// What travels with a frame besides its image.
struct FrameTelemetry {
    uint32_t cameraTick;          // tick count when its camera image was taken
    TelemetrySnapshot readings;   // what its dials show
    uint8_t fromCamera;           // 1 when its picture is a camera image; 0: black
    GpsSnapshot gps;              // what its lap box shows, taken with the readings
};

// Creates both images black, then opens the hand-off: the compositor starts
// composing.
void Handoff_open(void);

// Drops both images; only once the compositor has ended.
void Handoff_releaseImages(void);

// Releases the compositor from every wait of the hand-off; it hands over
// nothing more. Called by shutdown before it waits for the workers.
void Handoff_stop(void);

// Back to the state before start-up (tests only).
void Handoff_reset(void);

// --- The compositor's side ---

// Waits until the hand-off is open. Returns 0 when it was stopped first.
int Handoff_waitUntilOpen(void);

// The image the compositor composes the next frame into, and the record
// that goes with it.
cv::Mat &Handoff_composeImage(void);
FrameTelemetry &Handoff_composeTelemetry(void);

// Hands the composed frame over and waits until the main thread has taken
// it, then marks it ready to record. Returns 0 when Handoff_stop released
// the wait.
int Handoff_handOver(void);

// --- The main thread's side ---

// Takes the waiting frame into Handoff_frame, if there is one and the
// previous frame has been recorded. Returns 1 when a frame was taken.
int Handoff_takePending(void);

// Sleeps until a frame waits to be taken or to be recorded, or the hand-off
// is stopped, for at most timeoutMs.
void Handoff_waitForMainWork(int timeoutMs);

// 1 while a taken frame waits to be recorded.
int Handoff_frameReady(void);

// The frame to record and its record: set by Handoff_takePending, and left
// alone by the compositor until the next one, so the main thread may show
// it again meanwhile.
const cv::Mat &Handoff_frame(void);
const FrameTelemetry &Handoff_frameTelemetry(void);

// The frame has been recorded: its slot is free for the next one.
void Handoff_takeFrame(void);
