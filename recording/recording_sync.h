// Pushes the recording (video and telemetry file) to the disk at least once
// a second, through duplicates of the files' own descriptors, on a worker of its own, so that a power loss costs at most the
// last second and the frame loop never waits for the disk. The same worker
// keeps the disk's reserve free about once a minute. Started and stopped
// through the program's worker table (app/workers.h).
#pragma once
#include <atomic>
#include <cstdint>

// Raised by the worker on entry; lowered to tell it to stop.
extern std::atomic<uint8_t> recordingSyncRunning;

// Thread routine; the argument is ignored.
void recordingSyncThread(void *argument);

// The result of the worker's latest push: 0, or the errno value of a file
// that was missing or that the disk refused to sync. Nothing is printed for
// it: the frame loop reports the disk's refusals as writes fail.
int RecordingSync_lastResult(void);

// The main thread hands over the recording's descriptors as it opens it
// (-1, -1 as it finishes it); the worker keeps duplicates of them.
void RecordingSync_follow(int videoFd, int csvFd);

// The name of a file of the recording handed over last that the worker
// found removed (no name left in any folder: its folder or the file was
// deleted), or null. Reported by the caller, once.
const char *RecordingSync_removedFile(void);
