// One reading of the whole telemetry store, taken at one moment by its
// reader: what a composed frame shows, and what the telemetry file writes
// beside it.
#pragma once
#include "telemetry/telemetry.h"

struct TelemetryReading {
    double value;
    double minimum;
    double maximum;
    int missing;  // 1: no current reading (telemetry/telemetry.h); value is the last good one
};

enum { TELEMETRY_AGE_UNKNOWN = -1 };

// Indexed like the store: by place in the channel list, with the default
// list by channel number (TelemetryChannelId). Only the list's count are set.
struct TelemetrySnapshot {
    TelemetryReading channel[TELEMETRY_MAX_CHANNELS];
    // Milliseconds from the last ECU exchange that gave a good reply to the
    // snapshot; TELEMETRY_AGE_UNKNOWN before the first.
    int64_t ecuAgeMs;
};

// Reads every double of the store once. Each is whole; values of different
// channels may come from different poll cycles, as the poller updates them
// one by one.
void Telemetry_takeSnapshot(TelemetrySnapshot *snapshot);
