// The telemetry module: the channel table (telemetry/channels.h), the
// store of each channel's latest, lowest and highest value, the poller that
// fills it from the ECU link (telemetry/poller.h) and the snapshot that the
// compositor takes of it (telemetry/snapshot.h). One writer (the poller)
// and one reader (the compositor) share the store without a lock; every
// double is an atomic so that a reader always sees a whole value.
#pragma once
#include <atomic>
#include <cstdint>

#include "telemetry/channels.h"

static_assert(std::atomic<double>::is_always_lock_free,
              "the telemetry store relies on lock-free atomic doubles");

// value, minimum and maximum come from good readings only. missing is 1
// while the channel has had no good reading yet, or its last two polls
// both gave none: its value is then no longer the engine's.
struct TelemetryChannel {
    std::atomic<double> value;
    std::atomic<double> minimum;
    std::atomic<double> maximum;
    std::atomic<int> missing;
};

// Laid out from the channel table: one entry per channel number; and when
// the last ECU exchange that gave a good reply ended.
struct TelemetryStore {
    TelemetryChannel channel[TELEMETRY_CHANNEL_COUNT];
    std::atomic<int> goodReplySeen;            // 0 until the first good reply
    std::atomic<uint32_t> lastGoodReplyTick;   // Platform_tickCount() of it
};

extern TelemetryStore Telemetry;

// The store's channel with number `id` (a TelemetryChannelId).
TelemetryChannel &Telemetry_channel(int id);

// Puts the store back to its contents at program start (tests only: the
// program never resets it).
void Telemetry_reset(void);
