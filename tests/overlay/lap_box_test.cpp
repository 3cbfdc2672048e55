// The lap box: what it says for each state of the GPS and the lap timing,
// the delta's colours, and that it is drawn only with a GPS, as a dark box
// in the top right corner clear of the dials.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "overlay/canvas.h"
#include "overlay/dial_layout.h"
#include "overlay/lap_box.h"

namespace {

const double nan = NAN;

GpsSnapshot Timing(int lap, double lapTimeS, double lastS, double bestS, double deltaS)
{
    GpsSnapshot gps = {};
    gps.on = 1;
    gps.haveFix = 1;
    gps.position = {48.0, 11.0, 20.0, 90.0, 3};
    gps.timing = 1;
    gps.lap.lap = lap;
    gps.lap.lapTimed = std::isfinite(lapTimeS);
    gps.lap.lapTimeS = lapTimeS;
    gps.lap.lastLapS = lastS;
    gps.lap.bestLapS = bestS;
    gps.lap.deltaS = deltaS;
    gps.lap.lastSplitS = nan;
    gps.lap.bestSplitS = nan;
    return gps;
}

std::string Text(const LapBoxLine &line)
{
    std::string text = std::string(line.label) + "|" + line.value;
    if (line.note[0] != '\0')
        text += "|" + std::string(line.note);
    return text;
}

TEST(LapBox, SaysWhatTheTimingKnows)
{
    GpsSnapshot noFix = Timing(2, 10.0, 60.0, 59.0, 0.5);
    noFix.haveFix = 0;
    GpsSnapshot noTrack = Timing(0, nan, nan, nan, nan);
    noTrack.timing = 0;
    GpsSnapshot split = Timing(3, 30.5, 61.0, 59.5, -0.25);
    split.lap.lastSector = 2;
    split.lap.lastSplitS = 30.0;
    split.lap.bestSplitS = 30.4;
    GpsSnapshot firstSplit = Timing(1, 12.0, nan, nan, nan);
    firstSplit.lap.lastSector = 1;
    firstSplit.lap.lastSplitS = 11.5;
    struct Case {
        const char *name;
        GpsSnapshot gps;
        std::vector<std::string> lines;
        cv::Scalar deltaColour;
    } cases[] = {
        {"no fix", noFix, {"NO GPS|"}, lapBoxText},
        {"no track", noTrack, {"NO TRACK|"}, lapBoxText},
        {"out-lap", Timing(0, nan, nan, nan, nan), {"LAP 0|-:--.---", "LAST|-:--.---", "BEST|-:--.---", "DELTA|--"},
         lapBoxText},
        {"behind", Timing(4, 75.0, 61.25, 60.5, 1.234),
         {"LAP 4|1:15.000", "LAST|1:01.250", "BEST|1:00.500", "DELTA|+1.234"}, lapBoxBehind},
        {"ahead, with a split", split,
         {"LAP 3|0:30.500", "LAST|1:01.000", "BEST|0:59.500", "DELTA|-0.250", "S2|0:30.000|-0.400"}, lapBoxAhead},
        {"even to the millisecond", Timing(2, 5.0, 60.0, 60.0, 0.0004),
         {"LAP 2|0:05.000", "LAST|1:00.000", "BEST|1:00.000", "DELTA|0.000"}, lapBoxText},
        {"split on the first lap", firstSplit,
         {"LAP 1|0:12.000", "LAST|-:--.---", "BEST|-:--.---", "DELTA|--", "S1|0:11.500"}, lapBoxText},
    };
    for (const Case &c : cases) {
        LapBoxLine lines[LAP_BOX_MAX_LINES];
        int count = LapBox_lines(c.gps, lines);
        std::vector<std::string> texts;
        for (int index = 0; index < count; index++)
            texts.push_back(Text(lines[index]));
        EXPECT_EQ(texts, c.lines) << c.name;
        if (count >= 4) {
            EXPECT_EQ(lines[3].valueColour, c.deltaColour) << c.name;
        }
        if (count == 5 && lines[4].note[0] != '\0') {
            EXPECT_EQ(lines[4].noteColour, lapBoxAhead) << c.name << ": the split was faster than the best lap's";
        }
    }
}

// Share of the area's pixels that are the box's fill.
double FillShare(const cv::Mat &image, const cv::Rect &area)
{
    int fill = 0;
    for (int y = area.y; y < area.y + area.height; y++)
        for (int x = area.x; x < area.x + area.width; x++)
            fill += image.at<cv::Vec3b>(y, x) == cv::Vec3b(32, 32, 32) ? 1 : 0;
    return (double)fill / area.area();
}

TEST(LapBox, DarkBoxInTheTopRightCornerOnlyWithAGps)
{
    const cv::Scalar bright(200, 220, 240);
    cv::Mat canvas(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3, bright);
    GpsSnapshot off = {};
    Overlay_drawLapBox(canvas, off);
    EXPECT_EQ(cv::countNonZero(cv::Mat(canvas != cv::Mat(canvas.size(), CV_8UC3, bright)).reshape(1)), 0)
        << "drawn without a GPS";

    GpsSnapshot full = Timing(12, 75.0, 61.25, 60.5, -1.234);
    full.lap.lastSector = 2;
    full.lap.lastSplitS = 30.0;
    full.lap.bestSplitS = 30.4;
    Overlay_drawLapBox(canvas, full);
    LapBoxLine lines[LAP_BOX_MAX_LINES];
    cv::Rect box = LapBox_rect(LapBox_lines(full, lines), lines);
    EXPECT_EQ(box.x + box.width, CANVAS_WIDTH - LAP_BOX_RIGHT_MARGIN);
    EXPECT_EQ(box.y, LAP_BOX_TOP);
    // Clear of every dial of the row (rings of 60 pixels, with room).
    for (int place = 0; place < dialRow.count; place++)
        EXPECT_LT(box.y + box.height, dialRow.dial[place].cy - 70) << "over dial " << place + 1;
    // Mostly fill, with text in it: white, and the delta in green.
    double share = FillShare(canvas, box);
    EXPECT_GT(share, 0.6);
    EXPECT_LT(share, 0.97);
    int white = 0, green = 0;
    for (int y = box.y; y < box.y + box.height; y++)
        for (int x = box.x; x < box.x + box.width; x++) {
            cv::Vec3b p = canvas.at<cv::Vec3b>(y, x);
            white += p[0] > 180 && p[1] > 180 && p[2] > 180 ? 1 : 0;
            green += p[1] > 140 && p[0] < 90 && p[2] < 90 ? 1 : 0;
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(green, 20);
    // Every text inside the box: its edge is fill all round.
    for (int x = box.x; x < box.x + box.width; x++) {
        EXPECT_EQ(canvas.at<cv::Vec3b>(box.y, x), cv::Vec3b(32, 32, 32)) << x;
        EXPECT_EQ(canvas.at<cv::Vec3b>(box.y + box.height - 1, x), cv::Vec3b(32, 32, 32)) << x;
    }
    for (int y = box.y; y < box.y + box.height; y++)
        EXPECT_EQ(canvas.at<cv::Vec3b>(y, box.x + box.width - 1), cv::Vec3b(32, 32, 32)) << y;
    if (getenv("LAP_BOX_PNG") != nullptr)
        cv::imwrite(getenv("LAP_BOX_PNG"), canvas);
}

}  // namespace

namespace {

// The box is copied from its last drawing while its lines stay the same,
// which holds only if its pixels depend on nothing else: over black and
// over noise, each state (drawn twice running, then changed) must give the
// same box and leave every pixel outside it alone.
TEST(LapBox, SameLinesGiveTheSameBoxOverAnyPictureAndNothingOutsideIt)
{
    GpsSnapshot noFix = Timing(2, 10.0, 60.0, 59.0, 0.5);
    noFix.haveFix = 0;
    GpsSnapshot noTrack = Timing(0, nan, nan, nan, nan);
    noTrack.timing = 0;
    GpsSnapshot behind = Timing(3, 30.5, 61.0, 59.5, 1.25);
    behind.lap.lastSector = 2;
    behind.lap.lastSplitS = 30.0;
    behind.lap.bestSplitS = 29.4;
    GpsSnapshot ahead = Timing(12, 83.456, 101.0, 99.999, -10.5);
    const GpsSnapshot states[] = {noFix, noTrack, ahead, ahead, behind, behind, ahead, noFix};
    cv::Mat noise(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3);
    cv::theRNG().state = 5;
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    const cv::Mat black = cv::Mat::zeros(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3);
    for (size_t step = 0; step < sizeof states / sizeof states[0]; step++) {
        LapBoxLine lines[LAP_BOX_MAX_LINES];
        const cv::Rect box = LapBox_rect(LapBox_lines(states[step], lines), lines);
        cv::Mat overNoise = noise.clone();
        cv::Mat overBlack = black.clone();
        Overlay_drawLapBox(overNoise, states[step]);
        Overlay_drawLapBox(overBlack, states[step]);
        EXPECT_EQ(cv::norm(overNoise(box), overBlack(box), cv::NORM_INF), 0.0) << "step " << step;
        overNoise(box).setTo(cv::Scalar::all(0));
        noise(box).copyTo(overNoise(box));
        EXPECT_EQ(cv::norm(overNoise, noise, cv::NORM_INF), 0.0) << "step " << step << ": drawn outside the box";
    }
}

}  // namespace
