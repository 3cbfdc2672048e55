// The recordings a run leaves in the working folder. "capture.avi" with its
// "capture.csv" is the run under way; an earlier run's pair is kept as
// "capture-YYYYMMDD-HHMMSS.avi" and ".csv", named by the time the video was
// last written (local time). Kept recordings are deleted, oldest first, only
// to keep a reserve of free space on the disk. Results as in
// recording/recording.h: 0, or a positive errno value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// Free space the recordings leave on their filesystem by default: a tenth
// of its size (recordingReservePercent holds the run's own).
#include "recording/recording_folder.h"
enum { RECORDING_RESERVE_PERCENT = RECORDING_DEFAULT_RESERVE_PERCENT };

// The stem of a kept recording's names ("capture-20260612-081500", or with
// "-N" for collision number N >= 2), from a modification time in local
// time. Returns its length, or 0 when it does not fit into the buffer.
int RecordingFiles_keptStem(char *buffer, size_t size, time_t modified, int collision);

// 1 when `name` is one dialcam gives a kept video: capture-YYYYMMDD-HHMMSS,
// an optional -N, then .avi. Nothing else is ever deleted.
int RecordingFiles_isKeptVideo(const char *name);

// Renames an earlier run's "capture.avi" and "capture.csv" in `folder` to
// the next free kept name, so that the new recording overwrites nothing.
// Empty files hold no recording and stay (to be written over).
// Returns 0 when nothing is left under the recording's names, or the errno
// value of a file that could not be renamed.
int RecordingFiles_keepLast(const char *folder);

// Takes the lock of the working folder `folder` for the rest of the process:
// an advisory lock (flock) on its lock file, created when missing, never
// through a symbolic link. The kernel releases it when the process ends,
// however it ends, so no stale lock is ever left. Returns 0 (also when this
// process holds it already), EWOULDBLOCK when another process holds it, or
// the errno value of a lock file that could not be opened.
int RecordingFiles_lockFolder(const char *folder);

// Size and free space of a filesystem, in bytes.
struct DiskSpace {
    uint64_t total;
    uint64_t available;
};

// Asks the filesystem holding `folder`; 0, or an errno value.
typedef int (*DiskSpaceQuery)(const char *folder, DiskSpace *space);
int RecordingFiles_diskSpace(const char *folder, DiskSpace *space);

// While less than the reserve (recordingReservePercent) is free, deletes
// the oldest kept recording in `folder` (video and its .csv). Only regular
// files are deleted: a symbolic link under a kept name is passed over (and
// never followed). Returns how many videos were deleted (a
// count, not a result: a file that will not go is passed over).
int RecordingFiles_keepReserve(const char *folder, DiskSpaceQuery query);
