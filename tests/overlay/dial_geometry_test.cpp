// Where the dial's lines fall: angles of readings on a scale and the pixels
// their lines run between, for a dial centred at (70, 415).
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "overlay/dial_gauge.h"

namespace {

const int cx = 70;
const int cy = 415;

struct RadialCase {
    const char *name;
    double angle;
    double outerRadius;
    double innerRadius;
    cv::Point outer;
    cv::Point inner;
};

std::ostream &operator<<(std::ostream &out, const RadialCase &c) { return out << c.name; }

class RadialLine : public ::testing::TestWithParam<RadialCase> {};

TEST_P(RadialLine, RunsBetweenExpectedPixels)
{
    const RadialCase &c = GetParam();
    EXPECT_EQ(Dial_point(cx, cy, c.outerRadius, c.angle), c.outer);
    EXPECT_EQ(Dial_point(cx, cy, c.innerRadius, c.angle), c.inner);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Sin of the low-end angle (1.57075 rad) is just below 1, and a reading at
// the high end lies at 6.283 rad, a little short of a full turn: truncation
// toward zero puts those lines a pixel short.
INSTANTIATE_TEST_SUITE_P(
    Dial, RadialLine,
    ::testing::Values(
        RadialCase{"HighEndTick", 0.0, 60, 35, {130, 415}, {105, 415}},
        RadialCase{"LowEndTick", 1.57075, 60, 35, {70, 474}, {70, 449}},
        RadialCase{"ReadingAtHigh", Dial_angle(9000, 0, 9000), 58, 35, {127, 414}, {104, 414}},
        RadialCase{"ReadingAboveHigh", Dial_angle(10000, 0, 9000), 58, 35, {127, 414}, {104, 414}},
        RadialCase{"InfinityAtHigh", Dial_angle(inf, -1, 2), 58, 35, {127, 414}, {104, 414}},
        RadialCase{"ReadingAtLow", Dial_angle(0, 0, 9000), 58, 35, {70, 472}, {70, 449}},
        RadialCase{"ReadingBelowLow", Dial_angle(-40, 0, 140), 58, 35, {70, 472}, {70, 449}},
        RadialCase{"MinusInfinityAtLow", Dial_angle(-inf, -40, 215), 58, 35, {70, 472}, {70, 449}},
        RadialCase{"NaNAtLow", Dial_angle(nan, 0, 9000), 58, 35, {70, 472}, {70, 449}},
        RadialCase{"Rpm4500At225", Dial_angle(4500, 0, 9000), 58, 35, {28, 373}, {45, 390}},
        RadialCase{"Boost05At225", Dial_angle(0.5, -1, 2), 58, 35, {28, 373}, {45, 390}},
        RadialCase{"Intake875At225", Dial_angle(87.5, -40, 215), 58, 35, {28, 373}, {45, 390}},
        RadialCase{"Coolant70At225", Dial_angle(70, 0, 140), 58, 35, {28, 373}, {45, 390}},
        RadialCase{"Speed1275At225", Dial_angle(127.5, 0, 255), 58, 35, {28, 373}, {45, 390}}),
    [](const ::testing::TestParamInfo<RadialCase> &info) { return std::string(info.param.name); });

TEST(DialAngle, ScaleEndsLieExactlyAtTheirAngles)
{
    // The low end coincides with the low-end tick; the high end at 6.283
    // rad, not 2 pi.
    EXPECT_EQ(Dial_angle(0, 0, 9000), 1.57075);
    EXPECT_EQ(Dial_angle(-1, -1, 2), 1.57075);
    EXPECT_EQ(Dial_angle(9000, 0, 9000), 6.283);
    EXPECT_EQ(Dial_angle(215, -40, 215), 6.283);
}

TEST(DialAngle, RoundsInTheStatedOrder)
{
    // (t - lo) * 270 / (hi - lo) + 90, then * 6.283, then * (double)(1/360).
    // For 332 rpm, forming 270 / (hi - lo) first, dividing by 360, or
    // multiplying 6.283 by 1/360 first each changes the last bit.
    EXPECT_EQ(Dial_angle(332.0, 0.0, 9000.0), 0x1.be9cc5e599942p+0);
}

TEST(DialAngle, ScaleWithoutWidthGivesTheLowEnd)
{
    EXPECT_EQ(Dial_angle(5, 3, 3), 1.57075);
    EXPECT_EQ(Dial_angle(0, 0, 0), 1.57075);
}

TEST(DialPoint, TruncatesTowardZeroNotDown)
{
    // At 180 degrees the x offset is just above -35: toward zero gives -34,
    // rounding down would give -35.
    const cv::Point p = Dial_point(0, 0, 35, Dial_angle(3000, 0, 9000));
    EXPECT_EQ(p.x, -34);
    EXPECT_EQ(p.y, 0);
}

TEST(DialPoint, CoordinateBeyondIntRangeIsHeldFarOutside)
{
    // Converting 1e300 to int would be undefined; it is held at 1e9 instead.
    EXPECT_EQ(Dial_point(70, 415, 1e300, 0.0), cv::Point(1000000000, 415));
}

}  // namespace
