// The termios side of the line settings, apart so that it can be checked
// without a device: not for callers outside the device layer.
#pragma once
#include <termios.h>

#include "platform/serial_device.h"

// 1 when the record asks for something this layer can set up: the right
// length, binary mode, a rate above 0, 5..8 data bits, no/odd/even parity,
// one or two stop bits.
int SerialLine_isValid(const SerialLineSettings *line);

// Turns *tio into raw mode with the record's framing, parity, flow control
// and XON/XOFF bytes. The rate is not touched.
void SerialLine_buildTermios(struct termios *tio, const SerialLineSettings *line);
