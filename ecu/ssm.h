// The SSM diagnostic protocol on a serial port: the ECU's init exchange,
// and one-byte reads at 24-bit ECU addresses. The SSM kind of ECU link
// (ecu/ssm_link.h) is made of it; nothing else calls it.
#pragma once
#include <cstdint>

#include "ecu/serial_port.h"

// Announces the connection ("SSM_open()"), sends the init request, waits
// for the ECU's answer and prints the 128 bytes of it that one read takes.
void SSM_init(SerialPort *port);

int SSM_read(SerialPort *port, int32_t address);  // 0..255, or -1 for a null port

// Results of SSM_exchange.
enum {
    SSM_NO_CONNECTION = -1,  // null port: nothing was sent
    SSM_DEVICE_LOST = 0,     // the serial device is gone (unplugged, hung up)
    SSM_EXCHANGE_DONE = 1,   // the exchange ran; a missing reply still reads 0
};

// One read exchange, as SSM_read makes it, that also says whether the
// device is gone: *value receives what SSM_read would return (0 when no
// reply came). On SSM_DEVICE_LOST errno holds the device's error.
int SSM_exchange(SerialPort *port, int32_t address, int *value);

// Whether errno, after a failed serial call, means the device has gone
// away rather than a single transfer having failed.
int SSM_isDeviceLoss(int errorNumber);
