// The recording as the two files it is made of: the video "capture.avi" and
// beside it the telemetry file "capture.csv", created, written, finished
// and removed together, so that row n always describes frame n.
#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

#include "overlay/handoff.h"

// The tick count at which the program started; rows count their times
// from it.
extern uint32_t recordingStartTick;

// Creates both files anew at `fps` frames per second. Returns 1 on success;
// 0 leaves neither open.
int RecordingPair_open(double fps);

// 1 while the pair is open.
int RecordingPair_isOpen(void);

// Appends the frame and its row. Returns 0, or the errno value of a write
// the disk refused; then neither the frame nor its row is in the files
// (save, at worst, a video frame cut off in the middle by the refusal).
int RecordingPair_write(const cv::Mat &frame, const FrameTelemetry &telemetry);

// Finishes both files; nothing happens when none is open.
void RecordingPair_finish(void);

// Finishes both files and removes them: a recording that holds no frame.
void RecordingPair_discard(void);
