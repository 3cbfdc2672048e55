// The telemetry store and its contents at program start.
#include "telemetry/telemetry.h"

// Contents before the first poll cycle. The minima start high (rpm at
// 9999.0, boost at 10.0, above anything the channel can carry) so that the
// first readings replace them; the maxima start at 0.0.
static constexpr double INITIAL_VALUE = 0.0;
static constexpr double INITIAL_MAXIMUM = 0.0;
static constexpr double RPM_INITIAL_MINIMUM = 9999.0;
static constexpr double SPEED_INITIAL_MINIMUM = 255.0;
static constexpr double BOOST_INITIAL_MINIMUM = 10.0;
static constexpr double COOLANT_INITIAL_MINIMUM = 255.0;
static constexpr double INTAKE_AIR_INITIAL_MINIMUM = 255.0;

// Constant-initialised (atomic<double> has a constexpr constructor), so the
// store holds these contents before any code runs, threads included.
TelemetryStore Telemetry = {
    {INITIAL_VALUE, RPM_INITIAL_MINIMUM, INITIAL_MAXIMUM},
    {INITIAL_VALUE, SPEED_INITIAL_MINIMUM, INITIAL_MAXIMUM},
    {INITIAL_VALUE, BOOST_INITIAL_MINIMUM, INITIAL_MAXIMUM},
    {INITIAL_VALUE, COOLANT_INITIAL_MINIMUM, INITIAL_MAXIMUM},
    {INITIAL_VALUE, INTAKE_AIR_INITIAL_MINIMUM, INITIAL_MAXIMUM},
};

static void Telemetry_resetChannel(TelemetryChannel *channel, double initialMinimum)
{
    channel->value.store(INITIAL_VALUE);
    channel->minimum.store(initialMinimum);
    channel->maximum.store(INITIAL_MAXIMUM);
}

void Telemetry_reset(void)
{
    Telemetry_resetChannel(&Telemetry.rpm, RPM_INITIAL_MINIMUM);
    Telemetry_resetChannel(&Telemetry.speed, SPEED_INITIAL_MINIMUM);
    Telemetry_resetChannel(&Telemetry.boost, BOOST_INITIAL_MINIMUM);
    Telemetry_resetChannel(&Telemetry.coolant, COOLANT_INITIAL_MINIMUM);
    Telemetry_resetChannel(&Telemetry.intakeAir, INTAKE_AIR_INITIAL_MINIMUM);
}
