// The dials drawn from prepared faces against the same dials drawn stroke
// by stroke: a run of readings over a table of camera images must give
// identical frames, dial row by dial row, readings repeated or not.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "overlay/dial_face.h"
#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"
#include "telemetry/snapshot.h"

namespace {

struct Camera {
    const char *name;
    cv::Mat image;
};

// Something like a road scene: a sky-to-ground gradient, a textured
// surface, a few hard edges of bright and dark objects.
cv::Mat roadLikeImage(void)
{
    cv::Mat image(480, 640, CV_8UC3);
    for (int y = 0; y < image.rows; y++)
        image.row(y).setTo(cv::Scalar(200 - y / 3, 170 - y / 4, 120 + y / 5));
    cv::Mat texture(480, 640, CV_8UC3);
    cv::theRNG().state = 7;
    cv::randn(texture, cv::Scalar::all(0), cv::Scalar::all(25));
    cv::GaussianBlur(texture, texture, cv::Size(5, 5), 0);
    image += texture;
    cv::rectangle(image, cv::Rect(100, 330, 140, 90), cv::Scalar(20, 20, 20), cv::FILLED);
    cv::circle(image, cv::Point(450, 400), 50, cv::Scalar(250, 250, 250), cv::FILLED);
    return image;
}

std::vector<Camera> cameraTable(void)
{
    cv::Mat noise(480, 640, CV_8UC3);
    cv::theRNG().state = 11;
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    return {{"black", cv::Mat::zeros(480, 640, CV_8UC3)},
            {"white", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255))},
            {"noise", noise},
            {"road", roadLikeImage()}};
}

TelemetryReading good(double value, double minimum, double maximum)
{
    return TelemetryReading{value, minimum, maximum, 0};
}

// Readings of six channels, frame after frame: moving, repeated, missing,
// past the warning thresholds, off the scale, NaN, and too long for the
// dial's text.
std::vector<TelemetrySnapshot> readingRun(void)
{
    std::vector<TelemetrySnapshot> run;
    TelemetrySnapshot s = {};
    for (int i = 0; i < 6; i++)
        s.channel[i] = good(0.0, 0.0, 0.0);
    run.push_back(s);
    run.push_back(s);  // unchanged
    s.channel[0] = good(4500.0, 800.0, 7000.0);
    s.channel[1] = good(88.5, 0.0, 120.25);
    s.channel[2] = good(-0.7, -0.9, 1.2);
    s.channel[3] = good(104.0, 20.0, 104.0);  // warning above
    s.channel[4] = good(-12.0, -15.0, 30.0);  // warning below
    s.channel[5] = good(13.9, 11.0, 14.4);
    // Unchanged for a while, each snapshot drawn over all four camera
    // images: the value texts are reused.
    const int restingSnapshots = 5;
    for (int frame = 0; frame < restingSnapshots; frame++)
        run.push_back(s);
    s.channel[1].missing = 1;  // lost: dashes, needle parked
    s.channel[0] = good(9400.0, 800.0, 9400.0);  // past the scale's end
    run.push_back(s);
    run.push_back(s);
    s.channel[1] = good(90.0, 0.0, 120.25);
    s.channel[2] = good(NAN, -0.9, 1.2);
    s.channel[5] = good(123456789.0, 11.0, 123456789.0);  // longer than the text's room
    run.push_back(s);
    for (int frame = 0; frame < restingSnapshots; frame++)
        run.push_back(s);
    s.channel[3] = good(95.0, 20.0, 104.0);  // back under the threshold
    s.channel[5] = good(-HUGE_VAL, -HUGE_VAL, 14.4);
    for (int i = 0; i < 6; i++)
        s.channel[i].missing = i % 2;
    run.push_back(s);
    return run;
}

DialRowEntry rowEntry(int store, const char *label, double low, double high)
{
    return DialRowEntry{store, label, low, high, UNIT_UNKNOWN, UNIT_UNKNOWN, HUGE_VAL, -HUGE_VAL, 0, 0, 1.0};
}

struct RowCase {
    const char *name;
    int count;
};

void PrintTo(const RowCase &row, std::ostream *out)
{
    *out << row.name;
}

class DialFaceTable : public ::testing::TestWithParam<RowCase> {
protected:
    void SetUp() override
    {
        DialFonts_init();
        saved = dialRow;
        DialRowEntry dials[6] = {rowEntry(0, "   rpm", 0.0, 9000.0),   rowEntry(1, "  km/h", 0.0, 200.0),
                                 rowEntry(2, "boost bar", -1.0, 2.0),  rowEntry(3, "  coolant", 40.0, 120.0),
                                 rowEntry(4, "   IAT", -20.0, 60.0),   rowEntry(5, "volts", 10.0, 16.0)};
        dials[3].warnAbove = 100.0;
        dials[4].warnBelow = -10.0;
        dials[1].readUnit = UNIT_KMH;
        dials[1].shownUnit = UNIT_MPH;
        Overlay_useDials(dials, GetParam().count);
    }
    void TearDown() override { dialRow = saved; }

    DialRow saved;
};

TEST_P(DialFaceTable, PreparedFacesGiveTheFramesDrawnStrokeByStroke)
{
    const std::vector<Camera> cameras = cameraTable();
    const std::vector<TelemetrySnapshot> run = readingRun();
    // Each frame over the next camera image, so that a dial whose readings
    // did not change is still drawn over a new picture.
    for (size_t frame = 0; frame < run.size() * cameras.size(); frame++) {
        const Camera &camera = cameras[frame % cameras.size()];
        const TelemetrySnapshot &readings = run[frame / cameras.size() % run.size()];
        cv::Mat plain = camera.image.clone();
        cv::Mat prepared = camera.image.clone();
        Overlay_drawDialsPlain(plain, readings);
        Overlay_drawDialsFrom(prepared, readings);
        ASSERT_GT(cv::norm(plain, camera.image, cv::NORM_INF), 0.0);
        cv::Mat difference;
        cv::absdiff(plain, prepared, difference);
        ASSERT_EQ(cv::countNonZero(difference.reshape(1)), 0)
            << GetParam().name << ", frame " << frame << " over " << camera.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DialFaceTable,
                         ::testing::Values(RowCase{"five dials", 5}, RowCase{"six dials", 6}),
                         [](const ::testing::TestParamInfo<RowCase> &info) {
                             return std::string(info.param.count == 5 ? "Five" : "Six");
                         });

// The stored golden dial, drawn from a prepared face over its ramp.
TEST(DialFaceGolden, PreparedFaceMatchesStoredImage)
{
    DialFonts_init();
    cv::Mat image(160, 160, CV_8UC3);
    for (int x = 0; x < image.cols; ++x) {
        const int level = 40 + 160 * x / (image.cols - 1);
        image.col(x).setTo(cv::Scalar(level, level, level));
    }
    DialFace face = {};
    ASSERT_EQ(DialFace_prepare(&face, DialPlace{"   rpm", 0.0, 9000.0, 80, 80, 1.0}, image.size()), 1);
    DialFace_draw(&face, image, DialShown{4500.0, 800.0, 7000.0, 0, 0});
    const cv::Mat golden = cv::imread(DIAL_GOLDEN_PATH, cv::IMREAD_COLOR);
    ASSERT_EQ(golden.size(), image.size());
    EXPECT_EQ(cv::norm(golden, image, cv::NORM_INF), 0.0);
}

// A dial near the canvas edge, whose face reaches past it: learned there
// as clipped, and still the same pixels.
TEST(DialFaceEdge, DialPartlyOutsideTheImageIsDrawnTheSame)
{
    DialFonts_init();
    cv::Mat camera(120, 160, CV_8UC3);
    cv::theRNG().state = 3;
    cv::randu(camera, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat plain = camera.clone();
    cv::Mat prepared = camera.clone();
    drawGauge(plain, "a very long label", 0.0, 100.0, 37.5, 10.0, 90.0, 150, 100);
    DialFace face = {};
    DialFace_prepare(&face, DialPlace{"a very long label", 0.0, 100.0, 150, 100, 1.0}, camera.size());
    DialFace_draw(&face, prepared, DialShown{37.5, 10.0, 90.0, 0, 0});
    EXPECT_EQ(cv::norm(plain, prepared, cv::NORM_INF), 0.0);
}

}  // namespace
