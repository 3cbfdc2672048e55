// The platform module: what dialcam needs of the system, behind small
// calls of its own: the clock (platform/clock.h), threads (here), serial
// devices (platform/serial_device.h) and their names (platform/device_names.h),
// and the camera (platform/camera.h). Every other module calls it; it
// calls none of them.
//
// Detached worker threads with one pointer argument.
#pragma once
#include <cstdint>

typedef void (*PlatformThreadRoutine)(void *argument);

// Starts routine(argument) on a new detached thread. stackSize 0 takes the
// system's default. Returns 1 when the thread was started, 0 otherwise.
int Platform_beginThread(PlatformThreadRoutine routine, unsigned stackSize, void *argument);

// Waits until every started routine has returned, or timeoutMs has passed.
// Returns 1 when none is left running, 0 on time-out.
int Platform_waitThreadsEnded(uint32_t timeoutMs);
