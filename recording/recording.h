// The recording module: what a run leaves on the disk. It owns the video
// "capture.avi" (recording/video_writer.h) and beside it the telemetry file
// "capture.csv" (recording/capture_csv.h), created, written, finished and
// removed together so that row n always describes frame n; the earlier
// runs' recordings kept under dated names and the disk's free reserve
// (recording/recording_files.h); the disk-sync worker that pushes both files
// to the disk (recording/recording_sync.h); and the files' names
// (recording/file_names.h). The main thread alone calls it: start-up opens
// it, the frame loop writes and restarts it, the program's end finishes or
// discards it.
//
// One result convention for the whole module: a call that can fail returns
// 0 on success, or a positive errno value that says why. Questions (is it
// open?) answer 1 or 0; counts are counts.
#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

#include "overlay/handoff.h"

// The tick count at which the program started; rows count their times
// from it.
extern uint32_t recordingStartTick;

// Takes the lock of the working folder `folder` (recording/recording_files.h),
// before anything in it is renamed, deleted or created. Returns 0,
// EWOULDBLOCK when another dialcam holds it: then nothing may be recorded
// there, or the errno value of a lock file that could not be opened.
int Recording_lockFolder(const char *folder);

// Moves the last run's recording in `folder` out of the way under a kept
// name, then deletes the oldest kept ones while the disk's reserve is not
// free. Returns 0, or the errno value of a file that could not be kept:
// then nothing should be recorded, rather than overwrite it.
int Recording_keepLast(const char *folder);

// Creates both files anew at `fps` frames per second. Returns 0; otherwise
// neither is left open.
int Recording_open(double fps);

// 1 while the recording is open.
int Recording_isOpen(void);

// Appends the frame and its row. A disk without room (ENOSPC, EDQUOT) first
// deletes the oldest kept recordings and the write is tried again. Returns
// 0, or the errno value of a write the disk refused; then neither the frame
// nor its row is in the files.
int Recording_write(const cv::Mat &frame, const FrameTelemetry &telemetry);

// The name of the recording's file found removed by the disk-sync worker
// (its folder or the file itself deleted while recording), else null. The
// caller reports it and finishes the recording.
const char *Recording_removedFile(void);

// Finishes both files; nothing happens when none is open. Returns 0, or
// the errno value of why the video could not be finished (it still holds
// its frames; the refusal that led here has been reported).
int Recording_finish(void);

// The video writer's calls the recording makes: VideoWriter_open and
// VideoWriter_write in the program. A seam for the bench, which traces
// them; a rename of either breaks its build.
struct RecordingVideoCalls {
    int (*open)(double fps);
    int (*write)(const cv::Mat &frame);
};
extern RecordingVideoCalls recordingVideoCalls;

// Finishes both files and removes them: a recording that holds no frame.
// Returns 0, or the errno value of a file that could not be removed.
int Recording_discard(void);
