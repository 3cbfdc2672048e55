// The channels this run reads, stores, draws and records, in order: by
// default the five of the channel table (telemetry/channels.h) in its
// order; start-up may replace the list from the configuration before any
// worker starts, and nobody changes it afterwards. The store, the poller,
// the snapshot and the telemetry file index their channels by their place
// in this list.
//
// A built-in channel reads and converts as its row of the channel table
// says; any other is read from `byteCount` bytes at `address` (or, through
// an OBD-II link, from the first `byteCount` data bytes of PID `obdPid`),
// big-endian, and its value is raw * scale + offset.
#pragma once
#include <cstdint>

#include "ecu/ecu_link.h"
#include "telemetry/channels.h"

enum { TELEMETRY_MAX_CHANNELS = 64, TELEMETRY_NOT_BUILT_IN = -1 };

struct TelemetrySource {
    const char *column;   // its column in the telemetry file
    int builtIn;          // TelemetryChannelId, or TELEMETRY_NOT_BUILT_IN
    int32_t address;      // not built in: the ECU address of its first (high) byte
    int byteCount;        // not built in: 1 or 2
    double scale;         // not built in
    double offset;        // not built in
    int32_t everyCycles;  // read in the cycles whose 8-bit count is a multiple of this
    // The same for a link that reads a whole cycle at once (about ten
    // cycles a second): a built-in channel's own (temperatures every
    // tenth), the configured cadence for any other.
    int32_t wholeCycleEvery;
    int obdPid = ECU_NO_PID;  // not built in: its OBD-II mode 01 PID, or none
};

struct TelemetryChannelList {
    int count;
    TelemetrySource source[TELEMETRY_MAX_CHANNELS];
};

// Constant-initialised to the five built-in channels.
extern TelemetryChannelList telemetryChannelList;

// Replaces the list (at most TELEMETRY_MAX_CHANNELS; column texts must
// outlive the run) and puts the store at its start for it. Called before
// the poller and the compositor start.
void Telemetry_useChannels(const TelemetrySource *sources, int count);

// The five built-in channels' source, as in the default list.
TelemetrySource Telemetry_builtInSource(TelemetryChannelId id);
