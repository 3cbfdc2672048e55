// Strokes drawn from learned shapes and discs against cv::line itself: the
// same pixels over a table of backgrounds, for random strokes anywhere, for
// every stroke a dial's scale can make, and at the image's border, where
// cv::line draws.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>
#include <vector>

#include "overlay/dial_gauge.h"
#include "overlay/dial_stroke.h"

namespace {

std::vector<cv::Mat> backgrounds(cv::Size size)
{
    std::vector<cv::Mat> images = {cv::Mat::zeros(size, CV_8UC3), cv::Mat(size, CV_8UC3, cv::Scalar::all(255)),
                                   cv::Mat(size, CV_8UC3, cv::Scalar(17, 128, 240))};
    for (int seed : {3, 4}) {
        cv::Mat noise(size, CV_8UC3);
        cv::theRNG().state = seed;
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
        images.push_back(noise);
    }
    return images;
}

// Draws the stroke both ways over every background; returns how many
// backgrounds differ, and in `drawnFromLearned` whether the learned way was
// taken.
int differences(cv::Point from, cv::Point to, const cv::Scalar &colour, int thickness,
                const std::vector<cv::Mat> &images, int *drawnFromLearned)
{
    int differing = 0;
    for (const cv::Mat &background : images) {
        cv::Mat expected = background.clone();
        cv::Mat drawn = background.clone();
        cv::line(expected, from, to, colour, thickness, cv::LINE_AA, 0);
        *drawnFromLearned = DialStroke_draw(drawn, from, to, colour, thickness);
        differing += cv::norm(expected, drawn, cv::NORM_INF) != 0.0;
    }
    return differing;
}

class DialStrokeTest : public ::testing::Test {
protected:
    void SetUp() override { DialStroke_forget(); }
    void TearDown() override { DialStroke_forget(); }
};

TEST_F(DialStrokeTest, RandomStrokesAnywhereGiveTheLinesPixels)
{
    const std::vector<cv::Mat> images = backgrounds(cv::Size(300, 260));
    std::mt19937 random(5);
    for (int thickness : {2, 3, 4, 6, 9}) {
        for (int stroke = 0; stroke < 150; stroke++) {
            const cv::Point from(60 + (int)(random() % 180), 60 + (int)(random() % 140));
            // Some strokes as short as a point, most the length of a needle.
            const int reach = stroke % 10 == 0 ? 1 : 40;
            const cv::Point to(from.x + (int)(random() % (2 * reach + 1)) - reach,
                               from.y + (int)(random() % (2 * reach + 1)) - reach);
            const cv::Scalar colour(random() % 256, random() % 256, random() % 256);
            int learned = 0;
            EXPECT_EQ(differences(from, to, colour, thickness, images, &learned), 0)
                << "thickness " << thickness << " from " << from << " to " << to;
            EXPECT_EQ(learned, 1);
        }
    }
}

// Every pair of end points a dial's scale reaches, with the dial's own
// pens, after the dial's strokes were prepared: nothing is left to learn.
// The scale is walked a thousandth of a degree at a time, and each pair is
// drawn where it first shows.
TEST_F(DialStrokeTest, EveryStrokeOfADialsScaleIsPreparedAndGivesTheLinesPixels)
{
    const std::vector<cv::Mat> images = backgrounds(cv::Size(200, 200));
    for (double dialSize : {1.0, 0.7}) {
        SCOPED_TRACE(dialSize);
        Dial_prepareStrokes(dialSize);
        const size_t prepared = DialStroke_shapeCount();
        EXPECT_GT(prepared, 100u);
        const int outerRadius = (int)(58 * dialSize + 0.5), innerRadius = (int)(35 * dialSize + 0.5);
        cv::Point lastDelta(1 << 20, 0);
        for (int thousandths = 90000; thousandths <= 360000; thousandths++) {
            const double angle = Dial_angle(thousandths, 90000.0, 360000.0);
            const cv::Point delta =
                Dial_point(100, 100, innerRadius, angle) - Dial_point(100, 100, outerRadius, angle);
            if (delta == lastDelta)
                continue;
            lastDelta = delta;
            for (const DialStyle style : {DialStyle{dialSize, 0}, DialStyle{dialSize, 1}}) {
                for (const cv::Mat &background : images) {
                    cv::Mat expected = background.clone();
                    cv::Mat drawn = background.clone();
                    for (DialMark mark : {DIAL_MARK_MINIMUM, DIAL_MARK_MAXIMUM, DIAL_MARK_NEEDLE}) {
                        Dial_drawMark(expected, mark, angle, 100, 100, style, DIAL_STROKE_LINE);
                        Dial_drawMark(drawn, mark, angle, 100, 100, style, DIAL_STROKE_PREPARED);
                    }
                    ASSERT_EQ(cv::norm(expected, drawn, cv::NORM_INF), 0.0) << "at " << thousandths / 1000.0;
                }
            }
        }
        EXPECT_EQ(DialStroke_shapeCount(), prepared) << "strokes the preparation missed";
    }
}

// Strokes stepping up to each border and past it, at each thickness: the
// same pixels whichever way they are drawn, and those well inside learned.
TEST_F(DialStrokeTest, StrokesNearTheBorderGiveTheLinesPixels)
{
    const cv::Size size(90, 80);
    const std::vector<cv::Mat> images = backgrounds(size);
    for (int thickness : {2, 3, 6}) {
        for (int step = -2; step <= 14; step++) {
            const struct {
                cv::Point from, to;
            } strokes[] = {{{step, 40}, {step + 20, 30}},
                           {{45, step}, {30, step + 20}},
                           {{size.width - 1 - step, 40}, {size.width - 21 - step, 47}},
                           {{45, size.height - 1 - step}, {52, size.height - 21 - step}}};
            for (const auto &stroke : strokes) {
                int learned = 0;
                EXPECT_EQ(differences(stroke.from, stroke.to, cv::Scalar(255, 64, 64), thickness, images, &learned),
                          0)
                    << "thickness " << thickness << ": " << stroke.from << " to " << stroke.to;
                if (step >= thickness / 2 + 4) {
                    EXPECT_EQ(learned, 1) << stroke.from << " to " << stroke.to;
                }
            }
        }
    }
}

// The lowest dial row's needles reach down to row 473 of 480 when they
// point straight down, the warning needle's white underlay included.
TEST_F(DialStrokeTest, NeedlesOfTheLowestDialsAreLearned)
{
    const std::vector<cv::Mat> images = backgrounds(cv::Size(640, 480));
    for (int thickness : {2, 3, 6}) {
        int learned = 0;
        EXPECT_EQ(differences(cv::Point(70, 473), cv::Point(70, 450), cv::Scalar(255, 255, 255), thickness, images,
                              &learned),
                  0);
        EXPECT_EQ(learned, 1) << "thickness " << thickness;
    }
}

TEST_F(DialStrokeTest, StrokesAtTheBorderAreLeftToTheLine)
{
    const std::vector<cv::Mat> images = backgrounds(cv::Size(120, 100));
    const struct {
        cv::Point from, to;
    } strokes[] = {{{2, 50}, {30, 40}}, {{60, 1}, {60, 30}}, {{118, 99}, {90, 80}}, {{-5, 50}, {20, 50}}};
    for (const auto &stroke : strokes) {
        int learned = 1;
        EXPECT_EQ(differences(stroke.from, stroke.to, cv::Scalar(255, 64, 64), 2, images, &learned), 0)
            << stroke.from << " to " << stroke.to;
        EXPECT_EQ(learned, 0);
    }
}

}  // namespace
