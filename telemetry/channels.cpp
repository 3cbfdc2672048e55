// The conversions from ECU bytes to readings.
#include "telemetry/channels.h"

// 37/3570 scales the boost byte; the factor is the double nearest 1/3570,
// applied last so that the result has a single rounding.
static const double BOOST_FACTOR = 0.00028011204481792715;

// Quarter revolutions per minute in sixteen bits.
double Telemetry_rpmFromBytes(double raw)
{
    return raw * 0.25;
}

double Telemetry_speedFromByte(double raw)
{
    return raw;
}

double Telemetry_boostFromByte(double raw)
{
    return (raw - 128.0) * 37.0 * BOOST_FACTOR;
}

// Degrees C with an offset of 40, so that the byte reaches below freezing.
double Telemetry_temperatureFromByte(double raw)
{
    return raw - 40.0;
}
