// One dial compared pixel for pixel with a stored image, so any change to
// the drawing shows up. After an intended change, write the image anew with
//   DIALCAM_UPDATE_GOLDEN=1 ./overlay_tests --gtest_filter='DialGolden.*'
// and look at tests/overlay/golden/dial.png before keeping it.
#include <cstdlib>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"

namespace {

// A horizontal grey ramp, so both the white and the black strokes matter.
cv::Mat renderGoldenDial(void)
{
    cv::Mat image(160, 160, CV_8UC3);
    for (int x = 0; x < image.cols; ++x) {
        const int level = 40 + 160 * x / (image.cols - 1);
        image.col(x).setTo(cv::Scalar(level, level, level));
    }
    DialFonts_init();
    drawGauge(image, "   rpm", 0.0, 9000.0, 4500.0, 800.0, 7000.0, 80, 80);
    return image;
}

TEST(DialGolden, MatchesStoredImageExactly)
{
    const cv::Mat rendered = renderGoldenDial();
    if (std::getenv("DIALCAM_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(cv::imwrite(DIAL_GOLDEN_PATH, rendered));
    }
    const cv::Mat golden = cv::imread(DIAL_GOLDEN_PATH, cv::IMREAD_COLOR);
    ASSERT_FALSE(golden.empty()) << "missing " << DIAL_GOLDEN_PATH;
    ASSERT_EQ(golden.size(), rendered.size());
    ASSERT_EQ(golden.type(), rendered.type());
    cv::Mat difference;
    cv::absdiff(golden, rendered, difference);
    EXPECT_EQ(cv::countNonZero(difference.reshape(1)), 0);
}

}  // namespace
