// A serial port described by a small record of selectors and time-outs,
// opened and configured in one call, moving blocks of bytes synchronously.
#pragma once
#include <cstdint>
#include "platform/serial_device.h"

// Room for a device path named by the user (a /dev/serial/by-id/ name
// runs to some 80 characters), terminating zero included; a longer one is
// refused rather than cut short into another name.
enum { SERIAL_DEVICE_PATH_SIZE = 4096 };

// The rates a port's baudIndex selects from, in bits per second.
enum { SERIAL_BAUD_RATE_COUNT = 13 };
extern const uint32_t serialBaudRates[SERIAL_BAUD_RATE_COUNT];

struct SerialPort {
    int32_t portIndex;    // 0-based: COM(portIndex + 1)
    int32_t baudIndex;    // row of serialBaudRates, 0..12
    int32_t dataBitsSel;  // 0: 7 bits, 1: 8 bits
    int32_t paritySel;    // 0: even, 1: odd, 2: none
    int32_t stopBitsSel;  // 0: one, 1: two
    int32_t flowSel;      // 0: XON/XOFF, 1: RTS/CTS, 2: none
    SerialTimeouts timeouts;
    char devicePath[SERIAL_DEVICE_PATH_SIZE];
    SerialLineSettings lineSettings;
    SerialHandle handle;  // 0 until first opened
};

// The ECU's port settings: COM2, 4800 baud, 8 data bits, no parity, one
// stop bit, no flow control. Each SSM link opens a copy of them on its
// device (ecu/ssm_link.h).
extern SerialPort ecuPort;

int Serial_open(SerialPort *port);    // 1 open and configured, 0 otherwise
// Serial_open on the device at `devicePath` (a COM path or a device name)
// instead of the one portIndex names; the path is kept in devicePath.
int Serial_openPath(SerialPort *port, const char *devicePath);
int Serial_close(SerialPort *port);   // result of the device close, or 0
int Serial_purge(SerialPort *port);   // 1 when the device purge, flush and error clear succeed
// Drops whatever waits in the input queue; the output side is left alone.
// 1 on success, 0 for a record not open or a failing device (errno says why).
int Serial_purgeInput(SerialPort *port);
// Lets go of a device that has failed: closes the descriptor and drops its
// lock without the purge and flush of Serial_close, which a vanished device
// refuses. handle goes back to 0, so no later call can act on the number
// the system may hand out again. 1 when a device was released, else 0.
int Serial_release(SerialPort *port);
int Serial_read(SerialPort *port, void *buffer, int32_t count);         // bytes read or -1
int Serial_write(SerialPort *port, const void *buffer, int32_t count);  // bytes written or -1
