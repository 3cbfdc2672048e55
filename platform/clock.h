// Millisecond tick count and sleeping, the time base of the whole program.
#pragma once
#include <cstdint>

// Milliseconds from a monotonic clock, taken modulo 2^32: it wraps about
// every 49.7 days, so every elapsed time is an unsigned 32-bit difference.
uint32_t Platform_tickCount(void);

// Sleeps at least ms milliseconds, resuming after signals.
void Platform_sleep(uint32_t ms);
