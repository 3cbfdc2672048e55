// The SSM kind of ECU link: one request and one reply per byte read, on a
// serial port of its own at 4800 baud, with exactly the bytes, waits and
// results of the SSM client (ecu/ssm.h). A reading is good only when its
// echo and reply passed the client's checks; one that did not come, or
// failed them, is no reading.
#pragma once
#include "ecu/ecu_link.h"

#include "ecu/serial_port.h"

extern const EcuLinkKind ssmLinkKind;

// The serial port an open SSM link holds (tests look at its line).
SerialPort *SsmLink_port(EcuLink *link);
