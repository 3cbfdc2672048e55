// Unit names and conversions. Each quantity has a base unit (km/h, degrees
// C, kPa); a conversion goes to the base and from it, with the defined
// factors (1 mile = 1.609344 km, 1 psi = 6.894757293168 kPa) kept as a
// ratio so that degrees F are (F - 32) * 5 / 9, not a rounded 0.555...
#include "config/units.h"

#include <cstring>

enum UnitQuantity { QUANTITY_NONE, QUANTITY_SPEED, QUANTITY_TEMPERATURE, QUANTITY_PRESSURE };

// in base = (value - zero) * multiplier / divisor
struct UnitFacts {
    const char *name;
    UnitQuantity quantity;
    double zero;
    double multiplier;
    double divisor;
};

static const UnitFacts UNIT_FACTS[UNIT_COUNT] = {
    {"rpm", QUANTITY_NONE, 0.0, 1.0, 1.0},
    {"km/h", QUANTITY_SPEED, 0.0, 1.0, 1.0},
    {"mph", QUANTITY_SPEED, 0.0, 1.609344, 1.0},
    {"°C", QUANTITY_TEMPERATURE, 0.0, 1.0, 1.0},
    {"°F", QUANTITY_TEMPERATURE, 32.0, 5.0, 9.0},
    {"bar", QUANTITY_PRESSURE, 0.0, 100.0, 1.0},
    {"psi", QUANTITY_PRESSURE, 0.0, 6.894757293168, 1.0},
    {"kPa", QUANTITY_PRESSURE, 0.0, 1.0, 1.0},
    {"V", QUANTITY_NONE, 0.0, 1.0, 1.0},
    {"%", QUANTITY_NONE, 0.0, 1.0, 1.0},
    {"°", QUANTITY_NONE, 0.0, 1.0, 1.0},
    {"ms", QUANTITY_NONE, 0.0, 1.0, 1.0},
    {"g/s", QUANTITY_NONE, 0.0, 1.0, 1.0},
    {"lambda", QUANTITY_NONE, 0.0, 1.0, 1.0},
};

UnitId Units_find(const char *name)
{
    if (name == nullptr)
        return UNIT_UNKNOWN;
    for (int unit = 0; unit < UNIT_COUNT; unit++) {
        if (strcmp(UNIT_FACTS[unit].name, name) == 0)
            return (UnitId)unit;
    }
    return UNIT_UNKNOWN;
}

const char *Units_name(UnitId unit)
{
    if (unit < 0 || unit >= UNIT_COUNT)
        return "";
    return UNIT_FACTS[unit].name;
}

std::string Units_allNames(void)
{
    std::string names;
    for (int unit = 0; unit < UNIT_COUNT; unit++) {
        if (unit > 0)
            names += ", ";
        names += UNIT_FACTS[unit].name;
    }
    return names;
}

int Units_canConvert(UnitId from, UnitId to)
{
    if (from == UNIT_UNKNOWN || to == UNIT_UNKNOWN)
        return 0;
    if (from == to)
        return 1;
    UnitQuantity quantity = UNIT_FACTS[from].quantity;
    return quantity != QUANTITY_NONE && quantity == UNIT_FACTS[to].quantity;
}

double Units_convert(double value, UnitId from, UnitId to)
{
    if (from == to || !Units_canConvert(from, to))
        return value;
    const UnitFacts &source = UNIT_FACTS[from];
    const UnitFacts &target = UNIT_FACTS[to];
    double base = (value - source.zero) * source.multiplier / source.divisor;
    return base * target.divisor / target.multiplier + target.zero;
}
