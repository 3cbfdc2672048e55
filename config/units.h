// Units of readings and the conversions between them: a dial may show a
// channel's reading in another unit of the same quantity (km/h or mph,
// degrees C or F, bar, psi or kPa). Pure functions; the configuration
// checks use them to refuse a conversion that does not fit, the dials to
// convert each reading.
//
// Result convention: lookups return a UnitId, UNIT_UNKNOWN when the name
// is not a unit; Units_convert takes two units Units_canConvert accepts.
#pragma once
#include <string>

enum UnitId {
    UNIT_UNKNOWN = -1,
    UNIT_RPM,
    UNIT_KMH,
    UNIT_MPH,
    UNIT_CELSIUS,
    UNIT_FAHRENHEIT,
    UNIT_BAR,
    UNIT_PSI,
    UNIT_KPA,
    UNIT_VOLT,
    UNIT_PERCENT,
    UNIT_DEGREE,
    UNIT_MILLISECOND,
    UNIT_GRAMS_PER_SECOND,
    UNIT_LAMBDA,
    UNIT_COUNT
};

// The unit named exactly so ("km/h", "°C", ...), or UNIT_UNKNOWN.
UnitId Units_find(const char *name);

// The name of a unit as written in the configuration.
const char *Units_name(UnitId unit);

// All unit names, comma-separated, for messages.
std::string Units_allNames(void);

// 1 when a reading in `from` can be shown in `to`: the same unit, or two
// units of one quantity (speed, temperature, pressure).
int Units_canConvert(UnitId from, UnitId to);

// value in `from`, expressed in `to`. The same unit returns value itself,
// unchanged to the last bit.
double Units_convert(double value, UnitId from, UnitId to);
