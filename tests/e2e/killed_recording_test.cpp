// Killed outright (SIGKILL: no handler, no shutdown) while it records, the
// program leaves "capture.avi" holding every frame it wrote up to the
// last second, one after another, and the one ffmpeg command in the README
// makes the cut file whole again. A kill keeps the page cache, so this
// does not show what reached the disk; the recording's sync test does.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "tests/e2e/run_checks.h"
#include "tests/support/rig.h"

namespace {

// A stand-in camera whose frames carry their number: frame N is grey, its
// left half at level 24 + 13 * (N mod 16), its right half at level
// 24 + 13 * ((N / 16) mod 16). Flat areas pass resizing and JPEG nearly
// unchanged, so N mod 256 reads back from any recorded or shown frame.
const char *const numberedCamera =
    "color=c=black:size=320x240:rate=30,format=gray,"
    "geq=lum=if(lt(X\\,160)\\,24+13*mod(N\\,16)\\,24+13*mod(floor(N/16)\\,16))";

enum { FRAME_NUMBER_PERIOD = 256 };

// The level of a flat stretch of the camera image, above the dials.
static int LevelAt(const cv::Mat &frame, int x)
{
    cv::Scalar mean = cv::mean(frame(cv::Rect(x - 4, 196, 9, 9)));
    return (int)std::lround(mean[1]);
}

static int DigitOf(int level)
{
    int digit = (int)std::lround((level - 24) / 13.0);
    if (digit < 0 || digit > 15 || std::abs(level - (24 + 13 * digit)) > 5)
        return -1;
    return digit;
}

// N mod 256 of the camera frame shown in a 640 x 480 image; -1 when the
// image carries no number.
static int FrameNumber(const cv::Mat &image)
{
    if (image.cols != 640 || image.rows != 480 || image.channels() != 3)
        return -1;
    int low = DigitOf(LevelAt(image, 160));
    int high = DigitOf(LevelAt(image, 480));
    return low < 0 || high < 0 ? -1 : low + 16 * high;
}

// The 640 x 480 image inside a screenshot of the window, whose toolbar and
// margins surround it; empty when it is not found. The camera part of the
// image is flat, so its left edge shows in a row through the middle of the
// window, and its top edge where the flat left half ends above.
static cv::Mat ShownImage(const cv::Mat &shot)
{
    if (shot.empty() || shot.type() != CV_8UC3)
        return cv::Mat();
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

static std::vector<int> RecordedFrameNumbers(const std::string &path)
{
    std::vector<int> numbers;
    cv::VideoCapture recorded(path, cv::CAP_FFMPEG);
    cv::Mat frame;
    while (recorded.read(frame))
        numbers.push_back(FrameNumber(frame));
    return numbers;
}

class KilledRecordingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Rig_create(&rig)); }
    void TearDown() override { Rig_destroy(&rig); }
    Rig rig;
};

TEST_F(KilledRecordingTest, KeepsEveryFrameWrittenBeforeTheKillAndIsRepairable)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, numberedCamera, 30));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, 15000)) << Rig_programErr(&rig);
    // The file is started anew at the measured rate: what came before is
    // dropped by design, so the kill falls into the second file.
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, ".", 15000)) << "no rate line";
    Clock_sleepMs(1500);

    // The window shows frame `shown` (or a later one: the screen can lag, not
    // lead). It is shown only once the frame before it has been written, so
    // every frame up to shown - 1 was written by now.
    std::string shot = rig.root + "/shown.png";
    ASSERT_TRUE(Rig_screenshot(&rig, shot));
    int shown = FrameNumber(ShownImage(cv::imread(shot, cv::IMREAD_COLOR)));
    ASSERT_GE(shown, 0) << "the window shows no numbered frame";
    Clock_sleepMs(1200);
    Process_signal(&rig.program, SIGKILL);
    ASSERT_TRUE(Process_wait(&rig.program, 5000));
    ASSERT_EQ(Process_termSignal(&rig.program), SIGKILL);

    std::string capture = rig.work + "/capture.avi";
    std::vector<int> numbers = RecordedFrameNumbers(capture);
    ASSERT_GE(numbers.size(), 30u) << "a second and more was recorded before the screenshot";
    ASSERT_LT(numbers.size(), (size_t)FRAME_NUMBER_PERIOD) << "numbers would repeat";
    // The frames follow one another without a gap. The very last one may
    // have been cut off in the middle by the kill and is left out.
    for (size_t i = 1; i + 1 < numbers.size(); i++)
        ASSERT_EQ(numbers[i], (numbers[i - 1] + 1) % FRAME_NUMBER_PERIOD) << "frame " << i << " of the file";
    int lastWritten = (shown - 1 + FRAME_NUMBER_PERIOD) % FRAME_NUMBER_PERIOD;
    size_t position = (size_t)((lastWritten - numbers[0] + FRAME_NUMBER_PERIOD) % FRAME_NUMBER_PERIOD);
    EXPECT_LT(position + 1, numbers.size()) << "frame " << lastWritten << " was written more than a second before "
                                            << "the kill, but the file ends with frame " << numbers.back();

    // Killed, the file has no index and its header counts no frames; the
    // remux rebuilds both and keeps every frame.
    VideoFacts killed = Video_probe(capture);
    EXPECT_FALSE(Video_isFinished(killed));
    EXPECT_EQ(killed.frames, (long)numbers.size());
    std::string repaired = rig.work + "/repaired.avi";
    int status = -1;
    Shell_run("cd '" + rig.work + "' && ffmpeg -nostdin -v error -i capture.avi -c copy repaired.avi 2>&1", &status);
    ASSERT_EQ(status, 0);
    VideoFacts whole = Video_probe(repaired);
    EXPECT_TRUE(Video_isFinished(whole)) << "frames decoded " << whole.frames << ", in header " << whole.headerFrames;
    EXPECT_EQ(whole.frames, killed.frames);
}

}  // namespace
