// The SSM diagnostic protocol on a serial port: the ECU's init exchange,
// one-byte reads at 24-bit ECU addresses, and the framing and checks of
// read requests naming any number of addresses. The SSM kinds of ECU link
// (ecu/ssm_link.h, ecu/ssm_batched_link.h) are made of it.
#pragma once
#include <cstdint>

#include "ecu/serial_port.h"

// Announces the connection ("SSM_open()"), sends the init request, waits
// for the ECU's answer and prints the 128 bytes of it that one read takes.
void SSM_init(SerialPort *port);

// 0..255, or -1 for a null port or a reply that did not come or failed a
// check (SSM_checkReadReply).
int SSM_read(SerialPort *port, int32_t address);

// Results of SSM_exchange.
enum {
    SSM_NO_CONNECTION = -1,  // null port: nothing was sent
    SSM_DEVICE_LOST = 0,     // the serial device is gone (unplugged, hung up)
    SSM_EXCHANGE_DONE = 1,   // the exchange ran; *value says whether it gave a reading
};

// One read exchange, as SSM_read makes it, that also says whether the
// device is gone: *value receives the byte read, or -1 when the reply did
// not come whole or failed a check. On SSM_DEVICE_LOST errno holds the
// device's error.
int SSM_exchange(SerialPort *port, int32_t address, int *value);

// Whether errno, after a failed serial call, means the device has gone
// away rather than a single transfer having failed.
int SSM_isDeviceLoss(int errorNumber);

// Most addresses one request can name: its data size byte, 2 + 3 per
// address, stays below 256.
enum { SSM_MAX_ADDRESSES = 84 };
// Bytes of a read request for `count` addresses, and of the ECU's reply.
int SSM_readRequestSize(int count);
int SSM_readReplySize(int count);
// Frames a read request for the `count` addresses into request (room for
// SSM_readRequestSize(count) bytes) and returns its size.
int SSM_buildReadRequest(uint8_t *request, const int32_t *addresses, int count);
// Whether `line`, `length` bytes read back after sending `request` (size
// requestSize), is the request's echo followed by a whole, well-formed
// reply to it with `count` data bytes: header 0x80 0xF0 0x10, data size
// 1 + count, command 0xE8, checksum. 1 when it is, else 0. The data bytes
// are line[requestSize + 5 ...] in the order of the request's addresses.
int SSM_checkReadReply(const uint8_t *request, int requestSize, int count, const uint8_t *line, int length);
