// The telemetry module: the channel table (telemetry/channels.h), the
// store of each channel's latest, lowest and highest value, the poller that
// fills it from the ECU link (telemetry/poller.h) and the snapshot that the
// compositor takes of it (telemetry/snapshot.h). One writer (the poller)
// and one reader (the compositor) share the store without a lock; every
// double is an atomic so that a reader always sees a whole value.
#pragma once
#include <atomic>

#include "telemetry/channels.h"

static_assert(std::atomic<double>::is_always_lock_free,
              "the telemetry store relies on lock-free atomic doubles");

struct TelemetryChannel {
    std::atomic<double> value;
    std::atomic<double> minimum;
    std::atomic<double> maximum;
};

// Laid out from the channel table: one entry per channel number.
struct TelemetryStore {
    TelemetryChannel channel[TELEMETRY_CHANNEL_COUNT];
};

extern TelemetryStore Telemetry;

// The store's channel with number `id` (a TelemetryChannelId).
TelemetryChannel &Telemetry_channel(int id);

// Puts the store back to its contents at program start (tests only: the
// program never resets it).
void Telemetry_reset(void);
