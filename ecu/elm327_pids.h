// The engine values an ELM327 link reads and the mode 01 PIDs they come
// from: which PID each channel asks for, and its reading from the data
// bytes. Readings are in thousandths of the channel's unit (ELM327_VALUE_SCALE),
// so that an integer carries boost in millibar and engine speed in quarter
// revolutions. Results: PIDs, or ELM327_NO_PID for a channel without one.
#pragma once
#include <cstdint>

#include "ecu/ecu_link.h"

enum { ELM327_NO_PID = ECU_NO_PID };
enum { ELM327_VALUE_SCALE = ECU_VALUE_SCALE };

// The PIDs beside those of the channels.
enum {
    ELM327_PID_MAP = 0x0B,   // intake manifold absolute pressure, kPa
    ELM327_PID_BARO = 0x33,  // barometric pressure, kPa
};

// Standard sea-level pressure, used where the car does not tell its own.
enum { ELM327_DEFAULT_BARO_MILLIBAR = 1013 };

// The PID a channel (a TelemetryChannelId) is read from; boost is the
// manifold pressure, from which the barometric pressure is taken.
int Elm327Pids_forChannel(int channel);

// The channel's name in the messages of the link.
const char *Elm327Pids_channelName(int channel);

// The channel's reading, in thousandths of its unit, from its PID's data
// bytes; boost needs the barometric pressure in millibar.
int Elm327Pids_reading(int channel, const uint8_t *data, int baroMillibar);
