// Unit conversions for the dials, as a table: known factors and fixed
// points, each way, and which pairs convert at all.
#include <cmath>

#include <gtest/gtest.h>

#include "config/units.h"

// One row: value in unit from must convert to expected in unit to.
struct ConversionCase {
    const char *from;
    const char *to;
    double value;
    double expected;
};

// Rows run both ways, for instance 160.9344 km/h divided by 1.609344 gives 100 mph, and -40 is
// where °C and °F meet.
static const ConversionCase CONVERSIONS[] = {
    {"km/h", "mph", 160.9344, 100.0},
    {"mph", "km/h", 60.0, 96.56064},
    {"°C", "°F", 100.0, 212.0},
    {"°C", "°F", -40.0, -40.0},
    {"°F", "°C", 32.0, 0.0},
    {"°F", "°C", 98.6, 37.0},
    {"bar", "psi", 1.0, 14.503773773020923},
    {"psi", "bar", 14.503773773020923, 1.0},
    {"bar", "kPa", -0.5, -50.0},
    {"kPa", "bar", 101.325, 1.01325},
    {"kPa", "psi", 6.894757293168, 1.0},
    {"psi", "kPa", -14.7, -101.35293220956961},
};

TEST(Units, ConvertWithinAQuantity)
{
    for (const ConversionCase &c : CONVERSIONS) {
        UnitId from = Units_find(c.from);
        UnitId to = Units_find(c.to);
        ASSERT_NE(from, UNIT_UNKNOWN) << c.from;
        ASSERT_NE(to, UNIT_UNKNOWN) << c.to;
        EXPECT_TRUE(Units_canConvert(from, to)) << c.from << " to " << c.to;
        // The absolute 1e-12 keeps a tolerance for expected values of 0, such as 32 °F giving 0
        // °C, where the relative part is zero.
        EXPECT_NEAR(Units_convert(c.value, from, to), c.expected, 1e-12 * std::fabs(c.expected) + 1e-12)
            << c.value << " " << c.from << " in " << c.to;
    }
}

// A dial in its channel's own unit shows the reading bit for bit.
TEST(Units, SameUnitLeavesTheReadingUnchanged)
{
    // 0.1 + 0.2 is not exactly 0.3, so EXPECT_EQ below catches any arithmetic on a same-unit
    // conversion.
    const double readings[] = {0.1 + 0.2, -40.0, (255.0 - 128.0) * 37.0 * 0.00028011204481792715, 16383.75};
    for (int unit = 0; unit < UNIT_COUNT; unit++) {
        EXPECT_TRUE(Units_canConvert((UnitId)unit, (UnitId)unit));
        for (double reading : readings)
            EXPECT_EQ(Units_convert(reading, (UnitId)unit, (UnitId)unit), reading) << Units_name((UnitId)unit);
    }
}

TEST(Units, OnlyUnitsOfOneQuantityConvert)
{
    const char *const notConvertible[][2] = {{"km/h", "°F"}, {"rpm", "km/h"}, {"bar", "°C"}, {"V", "%"}, {"mph", "psi"}};
    for (const auto &pair : notConvertible)
        EXPECT_FALSE(Units_canConvert(Units_find(pair[0]), Units_find(pair[1]))) << pair[0] << " to " << pair[1];
    // Names must match exactly: "kmh" and "C" are not the listed "km/h" and "°C".
    EXPECT_EQ(Units_find("kmh"), UNIT_UNKNOWN);
    EXPECT_EQ(Units_find("C"), UNIT_UNKNOWN);
    // An unknown unit converts to nothing.
    EXPECT_FALSE(Units_canConvert(UNIT_UNKNOWN, UNIT_KMH));
}
