// The dial row laid out from settings: today's five unchanged, six side by
// side, readings converted to the unit shown, and red past a warning
// threshold.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"
#include "telemetry/snapshot.h"

namespace {

const cv::Vec3b background(90, 90, 90);

class DialRowSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialFonts_init();
        saved = dialRow;
        for (int i = 0; i < TELEMETRY_MAX_CHANNELS; i++)
            readings.channel[i] = {0.0, 0.0, 0.0, 0};
    }
    void TearDown() override { dialRow = saved; }

    cv::Mat draw()
    {
        cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(background[0], background[1], background[2]));
        Overlay_drawDialsFrom(canvas, readings);
        return canvas;
    }

    static DialRowEntry dial(int store, double low, double high, UnitId read, UnitId shown)
    {
        return DialRowEntry{store, "x", low, high, read, shown, HUGE_VAL, -HUGE_VAL, 0, 0, 1.0};
    }

    // The needle's pixel halfway along it, for a reading in the unit shown.
    cv::Vec3b needleAt(const cv::Mat &canvas, int place, double shown)
    {
        const DialRowEntry &d = dialRow.dial[place];
        return canvas.at<cv::Vec3b>(Dial_point(d.cx, d.cy, 46.0 * d.size, Dial_angle(shown, d.low, d.high)));
    }

    DialRow saved;
    TelemetrySnapshot readings;
};

TEST_F(DialRowSettings, TodaysFiveGivenAsSettingsDrawTheSamePixels)
{
    for (int i = 0; i < 5; i++)
        readings.channel[i] = {10.0 * (i + 1), 1.0, 40.0, 0};
    cv::Mat built = draw();
    DialRowEntry same[5];
    for (int i = 0; i < 5; i++) {
        same[i] = saved.dial[i];
        same[i].readUnit = same[i].shownUnit = UNIT_RPM;
    }
    Overlay_useDials(same, 5);
    EXPECT_EQ(cv::norm(built, draw(), cv::NORM_INF), 0.0);
}

// Six rings of 48 pixels, 106 to 107 apart: a gap between each two and
// room at both edges.
TEST_F(DialRowSettings, SixDialsSitSideBySideWithinTheCanvas)
{
    DialRowEntry six[6];
    for (int i = 0; i < 6; i++)
        six[i] = dial(0, 0.0, 1.0, UNIT_RPM, UNIT_RPM);
    Overlay_useDials(six, 6);
    cv::Mat canvas = draw();
    for (int i = 0; i <= 6; i++) {
        int x = i == 0 ? 0 : i == 6 ? 639 : (dialRow.dial[i - 1].cx + dialRow.dial[i].cx) / 2;
        for (int y = 415 - 60; y <= 415 + 60; y++)
            ASSERT_EQ(canvas.at<cv::Vec3b>(y, x), background) << "column " << x << " row " << y;
    }
    EXPECT_EQ(dialRow.dial[0].cx, 53);
    EXPECT_EQ(dialRow.dial[5].cx, 587);
}

TEST_F(DialRowSettings, ReadingsAreShownInTheDialsUnitAndRedPastAThreshold)
{
    // 100 km/h on a mph scale of 0..160; 90 degrees C (194 F) past 190 F.
    DialRowEntry dials[2] = {dial(0, 0.0, 160.0, UNIT_KMH, UNIT_MPH), dial(1, 100.0, 300.0, UNIT_CELSIUS, UNIT_FAHRENHEIT)};
    dials[1].warnAbove = 190.0;
    readings.channel[0] = {100.0, 100.0, 100.0, 0};
    readings.channel[1] = {90.0, 90.0, 90.0, 0};
    Overlay_useDials(dials, 2);
    cv::Mat canvas = draw();
    EXPECT_EQ(needleAt(canvas, 0, 100.0 / 1.609344), cv::Vec3b(64, 255, 255));
    EXPECT_EQ(needleAt(canvas, 1, 194.0), cv::Vec3b(0, 0, 230));

    // Below the threshold the needle is yellow again.
    readings.channel[1] = {80.0, 80.0, 80.0, 0};
    canvas = draw();
    EXPECT_EQ(needleAt(canvas, 1, 176.0), cv::Vec3b(64, 255, 255));
}

}  // namespace
