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
