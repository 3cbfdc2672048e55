// The telemetry store: latest value, lowest and highest value so far of each
// engine parameter (telemetry/channels.h lists them). One writer (the
// poller) and one reader (the compositor) share it without a lock; every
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

// Members in the order of the channel numbers.
struct TelemetryStore {
    TelemetryChannel rpm;
    TelemetryChannel speed;
    TelemetryChannel boost;
    TelemetryChannel coolant;
    TelemetryChannel intakeAir;
};

extern TelemetryStore Telemetry;

// The store's channel with number `id` (a TelemetryChannelId).
TelemetryChannel &Telemetry_channel(int id);

// Puts the store back to its contents at program start (tests only: the
// program never resets it).
void Telemetry_reset(void);
