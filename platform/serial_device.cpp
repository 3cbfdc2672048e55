// Opening, closing and housekeeping of serial devices on POSIX: the
// Windows-style exclusive open, queue purge, output flush, error clear.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/device_names.h"
#include "platform/serial_internal.h"

int SerialDevice_isUsableHandle(SerialHandle handle)
{
    if (handle < 3) {
        errno = EBADF;
        return 0;
    }
    return 1;
}

// Closes fd without letting close() overwrite the errno being reported.
static void SerialDevice_discard(int fd)
{
    int cause = errno;
    close(fd);
    errno = cause;
}

// A descriptor of 0 would read as "never opened", and 1 or 2 could be
// taken for the console's streams if those were closed when we started
// (it happens under CI): move such a descriptor to 3 or above.
static int SerialDevice_liftAboveStandardStreams(int fd)
{
    if (fd >= 3) {
        return fd;
    }
    int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    SerialDevice_discard(fd);
    return lifted;
}

// Windows opens a COM port for one user only. flock makes a second open
// by any cooperating process fail (root included); TIOCEXCL makes the
// kernel refuse further opens of the tty by non-root processes. Both are
// needed to come close to the Windows behaviour.
static int SerialDevice_takeExclusive(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == -1) {
        if (errno == EWOULDBLOCK) {
            errno = EBUSY;  // "Device or resource busy" says what happened
        }
        return 0;
    }
    if (ioctl(fd, TIOCEXCL) == -1) {
        return 0;  // ENOTTY: not a terminal device at all
    }
    return 1;
}

SerialHandle SerialDevice_open(const char *comPath)
{
    char path[PATH_MAX];
    if (comPath == nullptr) {
        errno = EINVAL;
        return SERIAL_INVALID_HANDLE;
    }
    if (!Platform_serialDeviceFile(comPath, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return SERIAL_INVALID_HANDLE;
    }
    // O_NOCTTY: the port must never become the program's controlling
    // terminal. O_NONBLOCK: the open does not wait for carrier, and reads
    // and writes wait in poll() under our own time-outs instead.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        return SERIAL_INVALID_HANDLE;
    }
    fd = SerialDevice_liftAboveStandardStreams(fd);
    if (fd == -1) {
        return SERIAL_INVALID_HANDLE;
    }
    if (!SerialDevice_takeExclusive(fd)) {
        SerialDevice_discard(fd);
        return SERIAL_INVALID_HANDLE;
    }
    // A recycled descriptor must not inherit an earlier device's time-outs.
    SerialDevice_forgetTimeouts(fd);
    return fd;
}

int SerialDevice_purge(SerialHandle handle)
{
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    return tcflush(handle, TCIOFLUSH) == 0;
}

int SerialDevice_purgeInput(SerialHandle handle)
{
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    return tcflush(handle, TCIFLUSH) == 0;
}

int SerialDevice_flush(SerialHandle handle)
{
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    return tcdrain(handle) == 0;
}

// Windows keeps error flags (overrun, framing, parity) that stop transfers
// until cleared; Linux keeps no such state. What is left to check is that
// the device still answers as a terminal.
int SerialDevice_clearErrors(SerialHandle handle)
{
    struct termios settings;
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    return tcgetattr(handle, &settings) == 0;
}

// Linux tty queues have a fixed size set by the driver; the recommendation
// is accepted and nothing is changed.
int SerialDevice_setQueueSizes(SerialHandle handle, uint32_t inputBytes, uint32_t outputBytes)
{
    (void)inputBytes;
    (void)outputBytes;
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    return fcntl(handle, F_GETFL) != -1;
}

int SerialDevice_close(SerialHandle handle)
{
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    if (fcntl(handle, F_GETFL) == -1) {
        return 0;  // EBADF: not open, and nothing of ours to forget
    }
    // TIOCEXCL stays on the tty after the last close where the tty lives on
    // (a pty whose other side is still open): clear it so the device can be
    // opened again. Failure is harmless; the descriptor goes anyway.
    ioctl(handle, TIOCNXCL);
    flock(handle, LOCK_UN);
    SerialDevice_forgetTimeouts(handle);
    // Linux releases the descriptor even when close reports an error, so
    // it is never retried.
    return close(handle) == 0;
}
