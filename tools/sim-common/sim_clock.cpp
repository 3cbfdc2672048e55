/*
 * Converts CLOCK_MONOTONIC to milliseconds; SimClock_nowMs subtracts the instant SimClock_start
 * stored, or zero if it was never called.
 */
#include "sim_clock.h"

#include <time.h>

static double startMs = 0.0;

double SimClock_monotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

void SimClock_start()
{
    startMs = SimClock_monotonicMs();
}

double SimClock_nowMs()
{
    return SimClock_monotonicMs() - startMs;
}
