// Synchronous reads and writes under Windows-style time-outs. termios
// VMIN/VTIME count in tenths of a second and cannot express a 10 ms gap
// between bytes, so the descriptor stays non-blocking and every wait is a
// poll() against explicit deadlines on the monotonic clock.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/serial_device.h"
#include "platform/serial_internal.h"

// Time-outs per open device, indexed by descriptor. Zero everywhere means
// no time-outs: a read waits until every requested byte is in.
enum { SERIAL_MAX_HANDLES = 1024 };
static SerialTimeouts handleTimeouts[SERIAL_MAX_HANDLES];

// ReadIntervalTimeout at its maximum with both read totals 0 asks for
// whatever is waiting, without any wait.
static const uint32_t SERIAL_TIMEOUT_MAX = 0xFFFFFFFFu;

static int SerialTransfer_handleInTable(SerialHandle handle)
{
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    if (handle >= SERIAL_MAX_HANDLES) {
        errno = EMFILE;
        return 0;
    }
    return 1;
}

void SerialDevice_forgetTimeouts(SerialHandle handle)
{
    if (handle >= 0 && handle < SERIAL_MAX_HANDLES) {
        memset(&handleTimeouts[handle], 0, sizeof handleTimeouts[handle]);
    }
}

int SerialDevice_applyTimeouts(SerialHandle handle, const SerialTimeouts *timeouts)
{
    if (!SerialTransfer_handleInTable(handle)) {
        return 0;
    }
    if (timeouts == nullptr) {
        errno = EINVAL;
        return 0;
    }
    handleTimeouts[handle] = *timeouts;
    return 1;
}

// Nanoseconds on the monotonic clock, which wall-clock changes do not move.
static int64_t SerialTransfer_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static const int64_t NO_DEADLINE = -1;

static int64_t SerialTransfer_deadline(int64_t start, uint32_t multiplier, uint32_t constant,
                                       uint32_t count)
{
    if (multiplier == 0 && constant == 0) {
        return NO_DEADLINE;
    }
    uint64_t ms = (uint64_t)multiplier * count + constant;
    return start + (int64_t)ms * 1000000;
}

static int64_t SerialTransfer_earlier(int64_t a, int64_t b)
{
    if (a == NO_DEADLINE) return b;
    if (b == NO_DEADLINE) return a;
    return a < b ? a : b;
}

// Waits for the descriptor to become ready for `events` until deadline.
// Returns 1 when ready or when the deadline passed (the caller's loop then
// sees the time), 0 with errno set when the device has failed or hung up.
// A poll() timeout is rounded up to whole milliseconds so that a wait never
// ends before its deadline.
static int SerialTransfer_wait(int fd, short events, int64_t deadline)
{
    int timeoutMs = -1;
    if (deadline != NO_DEADLINE) {
        int64_t left = deadline - SerialTransfer_now();
        if (left <= 0) {
            return 1;
        }
        int64_t ms = (left + 999999) / 1000000;
        timeoutMs = ms > 0x7FFFFFFF ? 0x7FFFFFFF : (int)ms;
    }
    struct pollfd entry = {fd, events, 0};
    int ready = poll(&entry, 1, timeoutMs);
    if (ready == -1) {
        return errno == EINTR;
    }
    if (entry.revents & POLLNVAL) {
        errno = EBADF;
        return 0;
    }
    // Hang-up or error without the wanted readiness: a read or write would
    // only fail again, and waiting again would spin.
    if ((entry.revents & (POLLHUP | POLLERR)) && !(entry.revents & events)) {
        errno = EIO;
        return 0;
    }
    return 1;
}

static int SerialTransfer_deadlinePassed(int64_t deadline)
{
    return deadline != NO_DEADLINE && SerialTransfer_now() >= deadline;
}

// Reads what is waiting. Returns the count (0 when nothing is waiting), or
// -1 with errno set when the device failed. A read of 0 bytes from a raw
// tty that polled readable is a hang-up: reported as EIO.
static ssize_t SerialTransfer_readWaiting(int fd, uint8_t *buffer, uint32_t count)
{
    for (;;) {
        ssize_t got = read(fd, buffer, count);
        if (got > 0) {
            return got;
        }
        if (got == 0) {
            errno = EIO;
            return -1;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int SerialDevice_read(SerialHandle handle, void *buffer, uint32_t count, uint32_t *moved)
{
    if (!SerialTransfer_handleInTable(handle)) {
        return 0;
    }
    const SerialTimeouts timeouts = handleTimeouts[handle];
    uint8_t *bytes = (uint8_t *)buffer;
    const int64_t start = SerialTransfer_now();
    const int64_t total = SerialTransfer_deadline(start, timeouts.ReadTotalTimeoutMultiplier,
                                                  timeouts.ReadTotalTimeoutConstant, count);
    const int immediate = timeouts.ReadIntervalTimeout == SERIAL_TIMEOUT_MAX && total == NO_DEADLINE;
    const int64_t gapNs = (int64_t)timeouts.ReadIntervalTimeout * 1000000;
    int64_t gapDeadline = NO_DEADLINE;
    uint32_t got = 0;

    *moved = 0;
    while (got < count) {
        ssize_t chunk = SerialTransfer_readWaiting(handle, bytes + got, count - got);
        if (chunk < 0) {
            return 0;
        }
        if (chunk > 0) {
            got += (uint32_t)chunk;
            *moved = got;
            // The gap is counted from the latest byte, and only once one
            // has come: before that, only the total time-out applies.
            if (timeouts.ReadIntervalTimeout != 0) {
                gapDeadline = SerialTransfer_now() + gapNs;
            }
            continue;
        }
        int64_t deadline = SerialTransfer_earlier(total, gapDeadline);
        if (immediate || SerialTransfer_deadlinePassed(deadline)) {
            break;
        }
        if (!SerialTransfer_wait(handle, POLLIN, deadline)) {
            return 0;
        }
    }
    return 1;
}

// Writes what the driver takes at once. Returns the count (0 when its
// queue is full), or -1 with errno set when the device failed.
static ssize_t SerialTransfer_writeAccepted(int fd, const uint8_t *buffer, uint32_t count)
{
    for (;;) {
        ssize_t put = write(fd, buffer, count);
        if (put >= 0) {
            return put;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int SerialDevice_write(SerialHandle handle, const void *buffer, uint32_t count, uint32_t *moved)
{
    if (!SerialTransfer_handleInTable(handle)) {
        return 0;
    }
    const SerialTimeouts timeouts = handleTimeouts[handle];
    const uint8_t *bytes = (const uint8_t *)buffer;
    const int64_t deadline = SerialTransfer_deadline(SerialTransfer_now(), timeouts.WriteTotalTimeoutMultiplier,
                                                     timeouts.WriteTotalTimeoutConstant, count);
    uint32_t put = 0;

    *moved = 0;
    while (put < count) {
        ssize_t chunk = SerialTransfer_writeAccepted(handle, bytes + put, count - put);
        if (chunk < 0) {
            return 0;
        }
        put += (uint32_t)chunk;
        *moved = put;
        if (chunk > 0) {
            continue;
        }
        if (SerialTransfer_deadlinePassed(deadline)) {
            break;
        }
        if (!SerialTransfer_wait(handle, POLLOUT, deadline)) {
            return 0;
        }
    }
    return 1;
}
