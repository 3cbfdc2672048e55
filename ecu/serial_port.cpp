// The serial port record: selectors turned into line settings at open,
// then synchronous block transfers through the device layer.
#include "ecu/serial_port.h"

#include <cerrno>
#include <cstdio>

SerialPort ecuPort = {
    1,  // portIndex: COM2
    3,  // baudIndex: 4800 baud
    1,  // dataBitsSel: 8 data bits
    2,  // paritySel: none
    0,  // stopBitsSel: one
    2,  // flowSel: none
    {1000, 100, 5000, 100, 5000},
    {0},
    {},
    0,
};

const uint32_t serialBaudRates[SERIAL_BAUD_RATE_COUNT] = {
    600, 1200, 2400, 4800, 9600, 14400, 19200,
    38400, 57600, 115200, 230400, 460800, 921600,
};

// Compared as unsigned so that a negative index falls outside the table
// as well; the rate already in the record then stays.
static void Serial_selectBaudRate(SerialPort *port)
{
    if ((uint32_t)port->baudIndex < SERIAL_BAUD_RATE_COUNT) {
        port->lineSettings.BaudRate = serialBaudRates[port->baudIndex];
    }
}

static void Serial_selectParity(SerialPort *port)
{
    SerialLineSettings *line = &port->lineSettings;
    switch (port->paritySel) {
    case 0: line->Parity = EVENPARITY; line->fParity = 1; break;
    case 1: line->Parity = ODDPARITY; line->fParity = 1; break;
    case 2: line->Parity = NOPARITY; line->fParity = 0; break;
    default: break;
    }
}

// Each row sets or clears every field it governs, so reopening a record
// with another flow selector leaves nothing of the previous row behind.
static void Serial_setFlowRow(SerialLineSettings *line, uint16_t limit, char xon, char xoff,
                              uint8_t softwareFlow, uint8_t ctsFlow, uint8_t rtsControl)
{
    line->XonLim = limit;
    line->XoffLim = limit;
    line->XonChar = xon;
    line->XoffChar = xoff;
    line->fOutX = softwareFlow;
    line->fInX = softwareFlow;
    line->fOutxCtsFlow = ctsFlow;
    line->fRtsControl = rtsControl;
}

static void Serial_selectFlowControl(SerialPort *port)
{
    SerialLineSettings *line = &port->lineSettings;
    switch (port->flowSel) {
    case 0: Serial_setFlowRow(line, 2048, 0x11, 0x13, 1, 0, RTS_CONTROL_DISABLE); break;
    case 1: Serial_setFlowRow(line, 0, 0, 0, 0, 1, RTS_CONTROL_HANDSHAKE); break;
    case 2: Serial_setFlowRow(line, 0, 0, 0, 0, 0, RTS_CONTROL_DISABLE); break;
    default: break;
    }
}

static void Serial_selectDataBits(SerialPort *port)
{
    switch (port->dataBitsSel) {
    case 0: port->lineSettings.ByteSize = 7; break;
    case 1: port->lineSettings.ByteSize = 8; break;
    default: break;
    }
}

static void Serial_selectStopBits(SerialPort *port)
{
    switch (port->stopBitsSel) {
    case 0: port->lineSettings.StopBits = ONESTOPBIT; break;
    case 1: port->lineSettings.StopBits = TWOSTOPBITS; break;
    default: break;
    }
}

// Closes a device whose configuration failed, keeping the errno of the
// refused setting for the caller's report rather than that of the close.
static int Serial_abandonOpen(SerialPort *port)
{
    int refusal = errno;
    SerialDevice_close(port->handle);
    errno = refusal;
    return 0;
}

int Serial_open(SerialPort *port)
{
    // Unsigned addition: the largest index wraps like the 32-bit number it
    // is instead of overflowing a signed int.
    int32_t comNumber = (int32_t)((uint32_t)port->portIndex + 1u);
    char path[SERIAL_DEVICE_PATH_SIZE];
    snprintf(path, sizeof path, "\\\\.\\COM%d", comNumber);
    return Serial_openPath(port, path);
}

int Serial_openPath(SerialPort *port, const char *devicePath)
{
    int length = snprintf(port->devicePath, sizeof port->devicePath, "%s", devicePath);
    if (length < 0 || (size_t)length >= sizeof port->devicePath) {
        port->devicePath[0] = '\0';
        errno = ENAMETOOLONG;
        return 0;
    }
    Serial_selectBaudRate(port);
    Serial_selectParity(port);
    Serial_selectFlowControl(port);
    Serial_selectDataBits(port);
    Serial_selectStopBits(port);
    port->lineSettings.fBinary = 1;
    port->lineSettings.fDtrControl = DTR_CONTROL_ENABLE;
    port->lineSettings.length = sizeof(SerialLineSettings);

    port->timeouts.ReadTotalTimeoutConstant = 500;
    port->timeouts.ReadTotalTimeoutMultiplier = 10;
    port->timeouts.ReadIntervalTimeout = 10;

    port->handle = SerialDevice_open(port->devicePath);
    if (port->handle == SERIAL_INVALID_HANDLE) {
        return 0;
    }

    // Whatever an earlier user left on the line is of no interest; these
    // may fail on a line in a bad state without stopping the open.
    SerialDevice_purge(port->handle);
    SerialDevice_flush(port->handle);
    SerialDevice_clearErrors(port->handle);

    if (!SerialDevice_applyLineSettings(port->handle, &port->lineSettings)) {
        return Serial_abandonOpen(port);
    }
    if (!SerialDevice_applyTimeouts(port->handle, &port->timeouts)) {
        return Serial_abandonOpen(port);
    }
    if (!SerialDevice_setQueueSizes(port->handle, 8192, 8192)) {
        return Serial_abandonOpen(port);
    }
    return 1;
}

// Purge, flush and clear errors on an open record; 0 at the first failure.
static int Serial_settle(SerialPort *port)
{
    if (port == nullptr || port->handle == 0) {
        return 0;
    }
    if (!SerialDevice_purge(port->handle)) {
        return 0;
    }
    if (!SerialDevice_flush(port->handle)) {
        return 0;
    }
    if (!SerialDevice_clearErrors(port->handle)) {
        return 0;
    }
    return 1;
}

int Serial_close(SerialPort *port)
{
    if (!Serial_settle(port)) {
        return 0;
    }
    return SerialDevice_close(port->handle);
}

int Serial_purge(SerialPort *port)
{
    return Serial_settle(port);
}

int Serial_purgeInput(SerialPort *port)
{
    if (port == nullptr || port->handle == 0) {
        errno = EBADF;
        return 0;
    }
    return SerialDevice_purgeInput(port->handle);
}

int Serial_release(SerialPort *port)
{
    if (port == nullptr || port->handle == 0) {
        return 0;
    }
    int released = SerialDevice_close(port->handle);
    port->handle = 0;
    return released;
}

// A negative count would turn into a huge unsigned request and let the
// device write past the caller's buffer, so it is refused as a failure.
int Serial_read(SerialPort *port, void *buffer, int32_t count)
{
    uint32_t moved = 0;
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (!SerialDevice_read(port->handle, buffer, (uint32_t)count, &moved)) {
        return -1;
    }
    return (int)moved;
}

int Serial_write(SerialPort *port, const void *buffer, int32_t count)
{
    uint32_t moved = 0;
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (!SerialDevice_write(port->handle, buffer, (uint32_t)count, &moved)) {
        return -1;
    }
    return (int)moved;
}
