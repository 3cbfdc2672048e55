// Serial devices on POSIX termios, with the semantics the port layer in
// ecu/ expects: exclusive open, a complete line-settings record, read and
// write time-outs in milliseconds, queue purge, output flush, error clear.
#pragma once
#include <cstdint>

// An open device's handle. 0 means "never opened"; SERIAL_INVALID_HANDLE
// means an open failed. A valid handle is the device's file descriptor,
// which the device layer keeps above the three standard streams so that it
// can never be 0.
typedef int SerialHandle;
enum { SERIAL_INVALID_HANDLE = -1 };

// Read and write time-outs in milliseconds, in the order the port record
// keeps them. A read of n bytes ends when n bytes are in, when more than
// ReadIntervalTimeout passes between bytes once one has come, or after
// ReadTotalTimeoutMultiplier * n + ReadTotalTimeoutConstant. A write of n
// bytes ends after WriteTotalTimeoutMultiplier * n + WriteTotalTimeoutConstant.
// A value of 0 turns that limit off; ReadIntervalTimeout 0xFFFFFFFF with
// both read totals 0 returns at once with whatever is waiting.
struct SerialTimeouts {
    uint32_t ReadIntervalTimeout;
    uint32_t ReadTotalTimeoutMultiplier;
    uint32_t ReadTotalTimeoutConstant;
    uint32_t WriteTotalTimeoutMultiplier;
    uint32_t WriteTotalTimeoutConstant;
};

// Values of SerialLineSettings fields.
enum { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2 };
enum { ONESTOPBIT = 0, TWOSTOPBITS = 2 };
enum { DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1 };
enum { RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2 };

// The whole line configuration of a device. `length` must hold
// sizeof(SerialLineSettings): the device layer refuses a record of another
// size, so a caller cannot hand over a partly filled one by mistake.
struct SerialLineSettings {
    uint32_t length;
    uint32_t BaudRate;
    uint8_t fBinary;          // every byte value passes, no end-of-file character
    uint8_t fParity;          // check the parity of received bytes
    uint8_t fOutxCtsFlow;     // output waits for CTS
    uint8_t fOutxDsrFlow;     // output waits for DSR
    uint8_t fDtrControl;      // DTR_CONTROL_*
    uint8_t fDsrSensitivity;  // input depends on DSR
    uint8_t fTXContinueOnXoff;
    uint8_t fOutX;            // output obeys XON/XOFF
    uint8_t fInX;             // input sends XON/XOFF
    uint8_t fErrorChar;       // replace bytes with parity errors
    uint8_t fNull;            // drop null bytes
    uint8_t fRtsControl;      // RTS_CONTROL_*
    uint8_t fAbortOnError;
    uint16_t XonLim;
    uint16_t XoffLim;
    uint8_t ByteSize;         // 5..8 data bits
    uint8_t Parity;           // NOPARITY, ODDPARITY, EVENPARITY
    uint8_t StopBits;         // ONESTOPBIT, TWOSTOPBITS
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
};

// Opens the device that comPath names (see Platform_serialDeviceFile) for
// exclusive reading and writing. Returns SERIAL_INVALID_HANDLE with errno
// set when the device is missing (ENOENT), held by another user (EBUSY) or
// not a terminal (ENOTTY). A new handle has no time-outs: reads wait for
// their whole count until SerialDevice_applyTimeouts says otherwise.
SerialHandle SerialDevice_open(const char *comPath);

// Each of these returns 1 on success and 0 with errno set on failure.
//
// Purge and flush carry the meaning the port layer's Windows-born words
// give them, which is the reverse of POSIX's: "purge" drops what is queued
// in both directions (tcflush(TCIOFLUSH) in termios words) and "flush"
// waits until every queued byte has gone out on the line (tcdrain), it
// drops nothing.
int SerialDevice_purge(SerialHandle handle);        // drop both queues unsent/unread
int SerialDevice_purgeInput(SerialHandle handle);   // drop only what waits to be read
int SerialDevice_flush(SerialHandle handle);        // wait until output is sent
int SerialDevice_clearErrors(SerialHandle handle);
int SerialDevice_applyLineSettings(SerialHandle handle, const SerialLineSettings *settings);
int SerialDevice_applyTimeouts(SerialHandle handle, const SerialTimeouts *timeouts);
int SerialDevice_setQueueSizes(SerialHandle handle, uint32_t inputBytes, uint32_t outputBytes);
int SerialDevice_close(SerialHandle handle);

// Synchronous transfers under the handle's time-outs. Return 1 and store
// the count moved (0 included) in *moved, or 0 with errno set when the
// device fails (EIO after a hang-up). Reads rely on the raw mode that
// SerialDevice_applyLineSettings sets up.
int SerialDevice_read(SerialHandle handle, void *buffer, uint32_t count, uint32_t *moved);
int SerialDevice_write(SerialHandle handle, const void *buffer, uint32_t count, uint32_t *moved);
