// The line rate read straight from the kernel with termios2, independent
// of how the device layer set it. Apart from serial_test_support.cpp
// because <asm/termbits.h> clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

uint32_t TestLine_rate(int fd)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) == -1) {
        return 0;
    }
    return settings.c_ospeed;
}
