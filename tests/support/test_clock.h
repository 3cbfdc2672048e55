// The tests' clock: milliseconds on the monotonic clock, and sleeping.
#pragma once

// Milliseconds since an arbitrary start, with their fraction.
double TestClock_ms(void);

// Sleeps at least ms milliseconds, resuming after signals.
void TestClock_sleepMs(int ms);
