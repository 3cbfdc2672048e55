// What a drawn dial looks like: colours of the needle and markers, which
// line wins where they coincide, the two-stroke ring and texts, and
// drawing that stays safe for any reading or centre.
#include <gtest/gtest.h>
#include <limits>
#include <opencv2/core.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"

namespace {

const cv::Vec3b yellow(64, 255, 255);
const cv::Vec3b lightBlue(255, 64, 64);
const cv::Vec3b lightRed(64, 64, 255);

// Dial centred at (100, 100) on 0..9000. Middles of the radial lines (from
// radius 58 to 35) where they are drawn at full colour:
const cv::Point at225Degrees(66, 66);   // reading 4500
const cv::Point at180Degrees(53, 100);  // reading 3000
const cv::Point atHighEnd(145, 99);     // reading 9000 or above
const cv::Point atLowEnd(100, 145);     // reading 0 or below

class DialDrawing : public ::testing::Test {
protected:
    void SetUp() override { DialFonts_init(); }

    cv::Mat draw(double value, double minimum, double maximum,
                 const cv::Scalar &background = cv::Scalar(0, 0, 0), const char *label = "   rpm")
    {
        cv::Mat image(200, 200, CV_8UC3, background);
        drawGauge(image, label, 0.0, 9000.0, value, minimum, maximum, 100, 100);
        return image;
    }

    static cv::Vec3b at(const cv::Mat &image, cv::Point p) { return image.at<cv::Vec3b>(p); }

    // Pixels of a region at least as light (or as dark) as level in every channel.
    static int countLight(const cv::Mat &region, int level)
    {
        cv::Mat mask;
        cv::inRange(region, cv::Scalar(level, level, level), cv::Scalar(255, 255, 255), mask);
        return cv::countNonZero(mask);
    }
    static int countDark(const cv::Mat &region, int level)
    {
        cv::Mat mask;
        cv::inRange(region, cv::Scalar(0, 0, 0), cv::Scalar(level, level, level), mask);
        return cv::countNonZero(mask);
    }
};

TEST_F(DialDrawing, NeedleAndMarkersShowTheirColoursApart)
{
    const cv::Mat image = draw(4500, 3000, 9000);
    EXPECT_EQ(at(image, at225Degrees), yellow);
    EXPECT_EQ(at(image, at180Degrees), lightBlue);
    EXPECT_EQ(at(image, atHighEnd), lightRed);
}

TEST_F(DialDrawing, NeedleCoversMaximumWhichCoversMinimum)
{
    // Minimum and maximum together: the maximum shows.
    EXPECT_EQ(at(draw(4500, 3000, 3000), at180Degrees), lightRed);
    // All three together: only the needle shows.
    EXPECT_EQ(at(draw(3000, 3000, 3000), at180Degrees), yellow);
    // The needle over either marker alone.
    EXPECT_EQ(at(draw(3000, 3000, 9000), at180Degrees), yellow);
    EXPECT_EQ(at(draw(9000, 3000, 9000), atHighEnd), yellow);
}

TEST_F(DialDrawing, MarkersOutsideTheScaleStandAtItsEnds)
{
    // A minimum above the scale and a maximum below it (as in the store
    // before the first poll) sit at the opposite ends.
    const cv::Mat image = draw(4500, 9999, -1);
    EXPECT_EQ(at(image, atHighEnd), lightBlue);
    EXPECT_EQ(at(image, atLowEnd), lightRed);
    EXPECT_EQ(at(image, at225Degrees), yellow);
}

TEST_F(DialDrawing, RingIsBlackStrokeOverWhiteStroke)
{
    // Cross-section of the ring straight above the centre (radius 60 at
    // y = 40), on a mid-grey background.
    const cv::Mat image = draw(0, 0, 0, cv::Scalar(128, 128, 128));
    const cv::Vec3b background(128, 128, 128);
    EXPECT_EQ(at(image, {100, 36}), background);
    EXPECT_GT(at(image, {100, 39})[0], 180);
    EXPECT_LT(at(image, {100, 40})[0], 80);
    EXPECT_GT(at(image, {100, 41})[0], 180);
    EXPECT_EQ(at(image, {100, 44}), background);
}

TEST_F(DialDrawing, LabelAndValueTextStandLeftOfCentreWithOutline)
{
    const cv::Scalar grey(128, 128, 128);
    // Inside the ring: from 30 pixels left of the centre, 75 pixels wide.
    const cv::Rect valueArea(70, 86, 75, 16);   // above the centre line
    const cv::Rect labelArea(70, 104, 75, 20);  // 17 pixels lower
    const cv::Mat labelled = draw(0, 0, 0, grey, "Coolant");
    for (const cv::Rect &area : {valueArea, labelArea}) {
        EXPECT_GT(countLight(labelled(area), 240), 10) << area;
        EXPECT_GT(countDark(labelled(area), 60), 10) << area;
    }
    // Without a label its area keeps the background, the value text stays.
    const cv::Mat unlabelled = draw(0, 0, 0, grey, "");
    EXPECT_EQ(countLight(unlabelled(labelArea), 129), 0);
    EXPECT_EQ(countDark(unlabelled(labelArea), 127), 0);
    EXPECT_GT(countDark(unlabelled(valueArea), 60), 10);
}

TEST_F(DialDrawing, ExtremeReadingsDrawAtTheScaleEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Readings far off the scale put their lines at its ends.
    EXPECT_EQ(at(draw(3000, 1e300, -1e300), atHighEnd), lightBlue);
    EXPECT_EQ(at(draw(3000, 1e300, -1e300), atLowEnd), lightRed);
    EXPECT_EQ(at(draw(-inf, 3000, inf), atLowEnd), yellow);
    EXPECT_EQ(at(draw(-inf, 3000, inf), atHighEnd), lightRed);
    // The 127 characters of 1e300 run off the image, over the needle at the
    // high end; the markers below them still show.
    const cv::Mat huge = draw(1e300, -1e300, 3000);
    EXPECT_EQ(at(huge, atLowEnd), lightBlue);
    EXPECT_EQ(at(huge, at180Degrees), lightRed);
    EXPECT_EQ(at(draw(nan, nan, nan), atLowEnd), yellow);
}

TEST_F(DialDrawing, DrawsNothingOutsideOrIntoNothing)
{
    // A centre far off the image leaves it untouched; an empty image and a
    // missing label are no faults.
    cv::Mat image(200, 200, CV_8UC3, cv::Scalar(7, 7, 7));
    drawGauge(image, "   rpm", 0, 9000, 4500, 0, 9000, -100000, 100000);
    EXPECT_EQ(cv::countNonZero(image.reshape(1) != 7), 0);

    cv::Mat empty;
    drawGauge(empty, "   rpm", 0, 9000, 4500, 0, 9000, 100, 100);
    EXPECT_TRUE(empty.empty());

    const cv::Mat withoutLabel = draw(4500, 0, 9000, cv::Scalar(0, 0, 0), nullptr);
    const cv::Mat withEmptyLabel = draw(4500, 0, 9000, cv::Scalar(0, 0, 0), "");
    EXPECT_EQ(cv::countNonZero(withoutLabel.reshape(1) != withEmptyLabel.reshape(1)), 0);
}

}  // namespace
