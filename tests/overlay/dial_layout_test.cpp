// The row of five dials: each drawn from its own channel with its own
// scale, label and centre.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"
#include "telemetry/telemetry.h"

namespace {

class DialRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialFonts_init();
        Telemetry_reset();
    }
    void TearDown() override { Telemetry_reset(); }

    static void setChannel(TelemetryChannel &channel, double value, double minimum, double maximum)
    {
        channel.value.store(value);
        channel.minimum.store(minimum);
        channel.maximum.store(maximum);
    }
};

TEST_F(DialRow, DrawsEachChannelOnItsDial)
{
    setChannel(Telemetry.rpm, 3250.5, 800.0, 6100.0);
    setChannel(Telemetry.speed, 88.0, 0.0, 131.0);
    setChannel(Telemetry.boost, 0.62, -0.71, 1.1);
    setChannel(Telemetry.coolant, 91.0, 0.0, 96.0);
    setChannel(Telemetry.intakeAir, 31.0, -3.0, 44.0);
    cv::Mat drawn(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    Overlay_drawDials(drawn);

    cv::Mat expected(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    drawGauge(expected, "   rpm", 0.0, 9000.0, 3250.5, 800.0, 6100.0, 70, 415);
    drawGauge(expected, "kmh", 0.0, 255.0, 88.0, 0.0, 131.0, 195, 415);
    drawGauge(expected, "Boost", -1.0, 2.0, 0.62, -0.71, 1.1, 320, 415);
    drawGauge(expected, "Coolant", 0.0, 140.0, 91.0, 0.0, 96.0, 445, 415);
    drawGauge(expected, "IntakeAir", -40.0, 215.0, 31.0, -3.0, 44.0, 570, 415);
    EXPECT_EQ(cv::countNonZero(drawn.reshape(1) != expected.reshape(1)), 0);
}

TEST_F(DialRow, SpeedNeedleFollowsRoadSpeed)
{
    // Half of 255 km/h stands at 225 degrees of the kmh dial at (195, 415);
    // a scale of -1..2 would have pinned it to the high end.
    setChannel(Telemetry.speed, 127.5, 127.5, 127.5);
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    Overlay_drawDials(canvas);
    EXPECT_EQ(canvas.at<cv::Vec3b>(381, 161), cv::Vec3b(64, 255, 255));
    EXPECT_NE(canvas.at<cv::Vec3b>(414, 240), cv::Vec3b(64, 255, 255));
}

TEST_F(DialRow, InitialMinimumStandsAtTheHighEnd)
{
    // Before the first poll: values 0, maxima 0, minima above every scale.
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    Overlay_drawDials(canvas);
    // The rpm dial's minimum marker (9999 on 0..9000) at its high end.
    EXPECT_EQ(canvas.at<cv::Vec3b>(414, 115), cv::Vec3b(255, 64, 64));
}

}  // namespace
