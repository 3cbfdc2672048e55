// The row of five dials: each drawn from its own channel with its own
// scale, label and centre.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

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
        channel.missing.store(0);
    }
};

// The dials stand 125 pixels apart, rpm, kmh, boost, coolant and intake
// air from the left. A new reading of one channel changes its own dial and
// no other.
TEST_F(DialRow, EachDialShowsItsOwnChannelsReading)
{
    struct RowCase {
        const char *name;
        TelemetryChannel *channel;
        double reading;
    };
    const RowCase cases[] = {
        {"rpm", &Telemetry.channel[TELEMETRY_RPM], 4500.0},        {"kmh", &Telemetry.channel[TELEMETRY_SPEED], 120.0},
        {"boost", &Telemetry.channel[TELEMETRY_BOOST], 0.5},       {"coolant", &Telemetry.channel[TELEMETRY_COOLANT], 90.0},
        {"intake air", &Telemetry.channel[TELEMETRY_INTAKE_AIR], 30.0},
    };
    cv::Mat before(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    Overlay_drawDials(before);
    for (int slot = 0; slot < 5; slot++) {
        const RowCase &c = cases[slot];
        SCOPED_TRACE(c.name);
        Telemetry_reset();
        c.channel->value.store(c.reading);
        c.channel->missing.store(0);
        cv::Mat after(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
        Overlay_drawDials(after);

        cv::Mat changed;
        cv::reduce(before.reshape(1, 480 * 640) != after.reshape(1, 480 * 640), changed, 1, cv::REDUCE_MAX);
        std::vector<cv::Point> where;
        cv::findNonZero(changed.reshape(1, 480), where);
        ASSERT_FALSE(where.empty()) << "the reading shows nowhere";
        cv::Rect box = cv::boundingRect(where);
        const int centre = 70 + 125 * slot;
        EXPECT_GE(box.x, centre - 62);
        EXPECT_LE(box.x + box.width - 1, centre + 62);
    }
}

TEST_F(DialRow, SpeedNeedleFollowsRoadSpeed)
{
    // Half of 255 km/h stands at 225 degrees of the kmh dial at (195, 415);
    // a scale of -1..2 would have pinned it to the high end.
    setChannel(Telemetry.channel[TELEMETRY_SPEED], 127.5, 127.5, 127.5);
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

// A missing channel's dial: the value text gives way to the mark, the
// needle stands at the low end whatever value the store still holds, and
// nothing else of the dial changes.
TEST_F(DialRow, MissingChannelShowsTheMarkWithItsNeedleParked)
{
    const TelemetryChannelFacts &speed = telemetryChannels[TELEMETRY_SPEED];
    setChannel(Telemetry.channel[TELEMETRY_SPEED], 127.5, 100.0, 150.0);
    Telemetry.channel[TELEMETRY_SPEED].missing.store(1);
    cv::Mat row(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    Overlay_drawDials(row);
    EXPECT_NE(row.at<cv::Vec3b>(381, 161), cv::Vec3b(64, 255, 255)) << "needle still at the value";

    cv::Mat parked(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    drawGauge(parked, speed.dialLabel, speed.dialLow, speed.dialHigh, speed.dialLow, 100.0, 150.0, 195, 415);
    cv::Mat dial = row(cv::Rect(195 - 62, 415 - 62, 125, 125)).clone();
    cv::Mat expected = parked(cv::Rect(195 - 62, 415 - 62, 125, 125)).clone();
    cv::Mat changed;
    cv::reduce(dial.reshape(1, 125 * 125) != expected.reshape(1, 125 * 125), changed, 1, cv::REDUCE_MAX);
    std::vector<cv::Point> where;
    cv::findNonZero(changed.reshape(1, 125), where);
    ASSERT_FALSE(where.empty()) << "the mark looks like the value text";
    cv::Rect box = cv::boundingRect(where);
    // Only where the value text stands: from x - 30, on the line at y.
    EXPECT_GE(box.y, 62 - 20);
    EXPECT_LE(box.y + box.height - 1, 62 + 6);
}

}  // namespace
