// SSM diagnostic protocol client on ecuPort: connection set-up with the
// ECU's init exchange, and one-byte reads at 24-bit ECU addresses.
#pragma once
#include <cstdint>

// Opaque, non-null token of the open connection.
typedef void *SsmHandle;

SsmHandle SSM_open(void);                        // null on failure
int SSM_read(SsmHandle handle, int32_t address);  // 0..255, or -1 for a null handle
int SSM_close(SsmHandle handle);                 // always 1

// Results of SSM_exchange.
enum {
    SSM_NO_CONNECTION = -1,  // null handle: nothing was sent
    SSM_DEVICE_LOST = 0,     // the serial device is gone (unplugged, hung up)
    SSM_EXCHANGE_DONE = 1,   // the exchange ran; a missing reply still reads 0
};

// One read exchange, as SSM_read makes it, that also says whether the
// device is gone: *value receives what SSM_read would return (0 when no
// reply came). On SSM_DEVICE_LOST errno holds the device's error.
int SSM_exchange(SsmHandle handle, int32_t address, int *value);

// Whether errno, after a failed serial call, means the device has gone
// away rather than a single transfer having failed.
int SSM_isDeviceLoss(int errorNumber);

// SSM_open, with the report of a failed open on standard error only when
// reportFailure is not 0: a program that retries reports once, not on
// every try.
SsmHandle SSM_connect(int reportFailure);

// Ends a connection whose device is gone: releases the port for real (the
// purge that SSM_close does first fails on a vanished device, which would
// keep its descriptor) and frees the token. Always 1.
int SSM_release(SsmHandle handle);
