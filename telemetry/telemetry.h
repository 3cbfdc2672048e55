// The telemetry module: the channel table (telemetry/channels.h), the
// store of each channel's latest, lowest and highest value, the poller that
// fills it from the ECU link (telemetry/poller.h) and the snapshot that the
// compositor takes of it (telemetry/snapshot.h). One writer (the poller)
// and one reader (the compositor) share the store without a lock; every
// double is an atomic so that a reader always sees a whole value.
#pragma once
#include <atomic>
#include <cstdint>

#include "telemetry/channel_list.h"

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

// One entry per channel of the run's list (telemetry/channel_list.h), by
// its place there; with the default list that is its channel number. And
// when the last ECU exchange that gave a good reply ended.
struct TelemetryStore {
    TelemetryChannel channel[TELEMETRY_MAX_CHANNELS];
    std::atomic<int> goodReplySeen;            // 0 until the first good reply
    std::atomic<uint32_t> lastGoodReplyTick;   // Platform_tickCount() of it
};

extern TelemetryStore Telemetry;

// The store's channel at place `id` of the channel list (with the default
// list, channel number `id`).
TelemetryChannel &Telemetry_channel(int id);

// Puts the store back to its contents at program start for the channel
// list (tests, and a new channel list before the workers start).
void Telemetry_reset(void);
