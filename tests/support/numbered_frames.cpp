#include "tests/support/numbered_frames.h"

#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

const char *const NUMBERED_CAMERA =
    "color=c=black:size=320x240:rate=30,format=gray,"
    "geq=lum=if(lt(X\\,160)\\,24+13*mod(N\\,16)\\,24+13*mod(floor(N/16)\\,16))";

// The level of a flat stretch of the camera image, above the dials.
static int NumberedFrames_levelAt(const cv::Mat &frame, int x)
{
    cv::Scalar mean = cv::mean(frame(cv::Rect(x - 4, 196, 9, 9)));
    return (int)std::lround(mean[1]);
}

static int NumberedFrames_digitOf(int level)
{
    int digit = (int)std::lround((level - 24) / 13.0);
    if (digit < 0 || digit > 15 || std::abs(level - (24 + 13 * digit)) > 5)
        return -1;
    return digit;
}

int NumberedFrames_number(const cv::Mat &image)
{
    if (image.cols != 640 || image.rows != 480 || image.channels() != 3)
        return -1;
    int low = NumberedFrames_digitOf(NumberedFrames_levelAt(image, 160));
    int high = NumberedFrames_digitOf(NumberedFrames_levelAt(image, 480));
    return low < 0 || high < 0 ? -1 : low + 16 * high;
}

// The 640 x 480 image inside a screenshot of the window; empty when it is
// not found. A window of the picture alone is the image; around a larger
// one (a toolbar and margins) the camera part of the image is flat, so its
// left edge shows in a row through the middle of the window, and its top
// edge where the flat left half ends above.
static cv::Mat NumberedFrames_shownImage(const cv::Mat &shot)
{
    if (shot.empty() || shot.type() != CV_8UC3)
        return cv::Mat();
    if (shot.cols == 640 && shot.rows == 480)
        return shot;
    cv::Vec3b background = shot.at<cv::Vec3b>(shot.rows / 2, 0);
    int y = shot.rows / 2;
    int left = 0;
    while (left < shot.cols && cv::norm(shot.at<cv::Vec3b>(y, left), background, cv::NORM_INF) <= 8)
        left++;
    int x = left + 160;
    if (x >= shot.cols)
        return cv::Mat();
    cv::Vec3b flat = shot.at<cv::Vec3b>(y, x);
    int top = y;
    while (top > 0 && cv::norm(shot.at<cv::Vec3b>(top - 1, x), flat, cv::NORM_INF) <= 8)
        top--;
    if (left + 640 > shot.cols || top + 480 > shot.rows)
        return cv::Mat();
    return shot(cv::Rect(left, top, 640, 480));
}

std::vector<int> NumberedFrames_inFile(const std::string &path)
{
    std::vector<int> numbers;
    cv::VideoCapture recorded(path, cv::CAP_FFMPEG);
    cv::Mat frame;
    while (recorded.read(frame))
        numbers.push_back(NumberedFrames_number(frame));
    return numbers;
}

int NumberedFrames_lastWritten(Rig *rig)
{
    // The window shows frame `shown` (or a later one: the screen can lag,
    // not lead). It is shown only once the frame before it has been
    // written, so every frame up to shown - 1 was written by now.
    std::string shot = rig->root + "/shown.png";
    if (!Rig_screenshot(rig, shot))
        return -1;
    int shown = NumberedFrames_number(NumberedFrames_shownImage(cv::imread(shot, cv::IMREAD_COLOR)));
    if (shown < 0)
        return -1;
    return (shown - 1 + FRAME_NUMBER_PERIOD) % FRAME_NUMBER_PERIOD;
}
