// Shared between the serial device files of platform/: not for callers
// outside the device layer.
#pragma once
#include <cstdint>

#include "platform/serial_device.h"

// Handles are file descriptors kept above the standard streams; anything
// below 3 (0 "never opened", -1 a failed open) is refused with EBADF so
// that no call ever acts on stdin, stdout or stderr.
int SerialDevice_isUsableHandle(SerialHandle handle);

// Forgets the time-outs of a handle that is being closed, so that a later
// device given the same descriptor starts without time-outs.
void SerialDevice_forgetTimeouts(SerialHandle handle);

// Custom line rates through struct termios2 (kept apart: <asm/termbits.h>
// clashes with <termios.h>). Both return 1, or 0 with errno set.
int SerialBaud_setCustomRate(int fd, uint32_t rate);
int SerialBaud_readRate(int fd, uint32_t *rate);
