// The ELM327 kind of ECU link: OBD-II mode 01 requests through an ELM327
// adapter (genuine or clone) on a serial line, tried at 38400 baud, then at
// 9600. Opening sets the adapter up, lets it find the car's protocol and
// reads which PIDs the car has; a channel the car lacks is reported once and
// never has a reading.
//
// Requests name their channel (EcuRequest.channel, a TelemetryChannelId);
// the address is not used. Unlike the SSM kinds, a reading is not an ECU
// byte for the channel's conversion: it is the channel's value itself, in
// thousandths of the channel's unit (ELM327_VALUE_SCALE, ecu/elm327_pids.h),
// so the reading path divides it by the scale and skips the conversion.
//
// A car that stops answering (ignition off) is reported once and asked
// again about every 5 s, each read returning no readings meanwhile; an
// adapter that reset itself is set up again; a lost device gives
// ECU_READ_DEVICE_LOST, as for the SSM kinds.
#pragma once
#include "ecu/ecu_link.h"

#include "ecu/serial_port.h"

extern const EcuLinkKind elm327LinkKind;

// The serial port an open ELM327 link holds (tests look at its line).
SerialPort *Elm327Link_port(EcuLink *link);
