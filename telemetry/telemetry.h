// The telemetry store: latest value, lowest and highest value so far of each
// engine parameter. One writer (the poller) and one reader (the compositor)
// share it without a lock; every double is an atomic so that a reader always
// sees a whole value.
#pragma once
#include <atomic>

static_assert(std::atomic<double>::is_always_lock_free,
              "the telemetry store relies on lock-free atomic doubles");

struct TelemetryChannel {
    std::atomic<double> value;
    std::atomic<double> minimum;
    std::atomic<double> maximum;
};

struct TelemetryStore {
    TelemetryChannel rpm;        // engine speed, revolutions per minute
    TelemetryChannel speed;      // road speed, km/h
    TelemetryChannel boost;      // boost pressure
    TelemetryChannel coolant;    // coolant temperature, degrees C
    TelemetryChannel intakeAir;  // intake air temperature, degrees C
};

extern TelemetryStore Telemetry;

// Puts the store back to its contents at program start (tests only: the
// program never resets it).
void Telemetry_reset(void);
