// Monotonic time of the simulator, in milliseconds since it started.
#pragma once

// Marks the start; every later reading counts from here.
void SimClock_start();

// Milliseconds since SimClock_start, with sub-millisecond resolution.
double SimClock_nowMs();

// Milliseconds of CLOCK_MONOTONIC itself, the clock other processes on the
// machine read too.
double SimClock_monotonicMs();
