// The telemetry store and its contents at program start.
#include "telemetry/telemetry.h"

// Every value starts at 0.0; minima and maxima at their channel's initial
// ones.
static constexpr double INITIAL_VALUE = 0.0;

// A channel's contents at program start, as an initialiser.
#define TELEMETRY_INITIAL(id) {INITIAL_VALUE, telemetryChannels[id].initialMinimum, telemetryChannels[id].initialMaximum}

// Constant-initialised (atomic<double> has a constexpr constructor), so the
// store holds these contents before any code runs, threads included.
TelemetryStore Telemetry = {
    TELEMETRY_INITIAL(TELEMETRY_RPM),     TELEMETRY_INITIAL(TELEMETRY_SPEED),
    TELEMETRY_INITIAL(TELEMETRY_BOOST),   TELEMETRY_INITIAL(TELEMETRY_COOLANT),
    TELEMETRY_INITIAL(TELEMETRY_INTAKE_AIR),
};

TelemetryChannel &Telemetry_channel(int id)
{
    TelemetryChannel *channels[TELEMETRY_CHANNEL_COUNT] = {
        &Telemetry.rpm, &Telemetry.speed, &Telemetry.boost, &Telemetry.coolant, &Telemetry.intakeAir,
    };
    return *channels[id];
}

void Telemetry_reset(void)
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        TelemetryChannel &channel = Telemetry_channel(id);
        channel.value.store(INITIAL_VALUE);
        channel.minimum.store(telemetryChannels[id].initialMinimum);
        channel.maximum.store(telemetryChannels[id].initialMaximum);
    }
}
