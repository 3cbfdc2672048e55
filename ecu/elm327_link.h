// The ELM327 kind of ECU link: OBD-II mode 01 requests through an ELM327
// adapter (genuine or clone) on a serial line, tried at 38400 baud, then at
// 9600. Opening sets the adapter up, lets it find the car's protocol and
// reads which PIDs the car has; a channel the car lacks is reported once and
// never has a reading.
//
// Requests name their channel (EcuRequest.channel, a TelemetryChannelId),
// or carry a PID and byte count of the caller's own (EcuRequest.obdPid,
// byteCount); the address is not used. Unlike the SSM kinds, the kind gives
// values (EcuLinkKind.givesValues): a built-in channel's reading is its
// value itself, in thousandths of the channel's unit (ELM327_VALUE_SCALE,
// ecu/elm327_pids.h); a PID of the caller's own reads the number its first
// byteCount data bytes make, for the caller's conversion. A PID the car
// lacks is reported once, at the first read that asks for it. Each read
// takes a whole cycle: up to six PIDs go in one request where the car and
// adapter take it.
//
// A car that stops answering (ignition off) is reported once and asked
// again about every 5 s, each read returning no readings meanwhile; an
// adapter that reset itself is set up again; a lost device gives
// ECU_READ_DEVICE_LOST, as for the SSM kinds.
#pragma once
#include <atomic>
#include <cstdint>

#include "ecu/ecu_link.h"
#include "ecu/serial_port.h"

extern const EcuLinkKind elm327LinkKind;

// Set before opening; the program's configuration sets it.
struct Elm327Settings {
    // The line speed: 0 tries 38400 baud, then 9600; any other (one of
    // serialBaudRates, ecu/serial_port.h) only that rate.
    uint32_t baud;
    // When set and raised, a read makes no further request: the program is
    // ending, and a read of one PID at a time on a slow car takes several
    // exchanges.
    const std::atomic<uint8_t> *stop;
};
extern Elm327Settings elm327Settings;

// The serial port an open ELM327 link holds (tests look at its line).
SerialPort *Elm327Link_port(EcuLink *link);
