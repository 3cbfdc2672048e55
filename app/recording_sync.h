// Pushes the recording (video and telemetry file) to the disk at least once
// a second, on a worker of its own, so that a power loss costs at most the
// last second and the frame loop never waits for the disk. The same worker
// keeps the disk's reserve free about once a minute.
#pragma once
#include <atomic>
#include <cstdint>

// Raised by the worker on entry; lowered by shutdown.
extern std::atomic<uint8_t> recordingSyncRunning;

// Thread routine; the argument is ignored.
void recordingSyncThread(void *argument);
