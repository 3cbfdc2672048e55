// Line rates through struct termios2. The classic termios interface only
// knows the fixed Bxxx rates; 14400, for one, has no constant on Linux,
// while termios2 with BOTHER carries the rate as a plain number. This file
// must not include <termios.h>: <asm/termbits.h> defines the same names.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/serial_internal.h"

int SerialBaud_setCustomRate(int fd, uint32_t rate)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) == -1) {
        return 0;
    }
    settings.c_cflag &= ~(tcflag_t)CBAUD;
    settings.c_cflag |= BOTHER;
    settings.c_ospeed = rate;
    // Input speed 0 in the CIBAUD bits means "same as output".
    settings.c_cflag &= ~(tcflag_t)(CBAUD << IBSHIFT);
    settings.c_ispeed = rate;
    if (ioctl(fd, TCSETS2, &settings) == -1) {
        return 0;
    }
    return 1;
}

// The kernel keeps the output rate in bits per second in c_ospeed for
// every rate, fixed or custom, so one read-back serves both.
int SerialBaud_readRate(int fd, uint32_t *rate)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) == -1) {
        return 0;
    }
    *rate = settings.c_ospeed;
    return 1;
}
