/*
 * Monotonic milliseconds, and a sleep that resumes after signal interruptions.
 */
#include "tests/support/test_clock.h"

#include <cerrno>
#include <ctime>

double TestClock_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

void TestClock_sleepMs(int ms)
{
    struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // nanosleep stores the time left in pause, so each retry sleeps only the remainder.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
