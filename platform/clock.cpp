// Tick count and sleep on the monotonic clock.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

uint32_t Platform_tickCount(void)
{
    struct timespec now;
    // CLOCK_MONOTONIC cannot fail with a valid pointer; it does not jump
    // when the car computer's wall clock is set.
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    return (uint32_t)ms;  // unsigned: wraps modulo 2^32
}

void Platform_sleep(uint32_t ms)
{
    struct timespec left;
    left.tv_sec = ms / 1000u;
    left.tv_nsec = (long)(ms % 1000u) * 1000000L;
    // nanosleep leaves the remainder in `left` when a signal interrupts it.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}
