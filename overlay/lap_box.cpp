// The lap box's text and drawing.
#include "overlay/lap_box.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "overlay/canvas.h"

// Colours in OpenCV's blue, green, red order: a dark grey fill, white text, green for ahead and
// red for behind.
const cv::Scalar lapBoxFill(32, 32, 32, 0);
const cv::Scalar lapBoxText(255, 255, 255, 0);
const cv::Scalar lapBoxAhead(0, 210, 0, 0);
const cv::Scalar lapBoxBehind(0, 0, 235, 0);

// Starts from a zeroed line, so value and note are empty strings, which LapBox_text skips; a label
// longer than 15 characters is cut short.
static LapBoxLine LapBox_line(const char *label)
{
    LapBoxLine line = {};
    snprintf(line.label, sizeof line.label, "%s", label);
    line.valueColour = lapBoxText;
    line.noteColour = lapBoxText;
    return line;
}

static void LapBox_time(LapBoxLine *line, double seconds)
{
    LapTimer_formatTime(seconds, line->value, sizeof line->value);
}

// A difference to the best lap as "+0.123" / "-0.123", green when ahead,
// red when behind, "0.000" in white when even to the millisecond; "--"
// without one.
static void LapBox_difference(double seconds, char *text, int size, cv::Scalar *colour)
{
    *colour = lapBoxText;
    // A NaN or infinite difference, such as a delta with no best lap, gives "--" in white.
    if (!std::isfinite(seconds)) {
        snprintf(text, size, "--");
        return;
    }
    // The sign and colour are taken from the rounded milliseconds, so text and colour always
    // agree: 0.0004 s rounds to 0 and shows white "0.000", while -0.0006 s rounds to -1 and shows
    // green "-0.001".
    long long ms = std::llround(seconds * 1000.0);
    if (ms == 0) {
        snprintf(text, size, "0.000");
        return;
    }
    snprintf(text, size, "%+.3f", (double)ms / 1000.0);
    *colour = ms < 0 ? lapBoxAhead : lapBoxBehind;
}

// Fills lines[0] up to lines[count - 1] and returns count: 1 for NO GPS or NO TRACK, 4 without a
// sector line crossed this lap, 5 with one.
int LapBox_lines(const GpsSnapshot &gps, LapBoxLine lines[LAP_BOX_MAX_LINES])
{
    if (!gps.haveFix) {
        lines[0] = LapBox_line("NO GPS");
        return 1;
    }
    if (!gps.timing) {
        lines[0] = LapBox_line("NO TRACK");
        return 1;
    }
    const LapStatus &lap = gps.lap;
    char label[16];
    snprintf(label, sizeof label, "LAP %d", lap.lap);
    lines[0] = LapBox_line(label);
    // An untimed lap hands NAN to the formatter.
    LapBox_time(&lines[0], lap.lapTimed ? lap.lapTimeS : NAN);
    lines[1] = LapBox_line("LAST");
    LapBox_time(&lines[1], lap.lastLapS);
    lines[2] = LapBox_line("BEST");
    LapBox_time(&lines[2], lap.bestLapS);
    lines[3] = LapBox_line("DELTA");
    LapBox_difference(lap.deltaS, lines[3].value, sizeof lines[3].value, &lines[3].valueColour);
    // A lastSector of zero or less means no sector line has been crossed in this lap yet.
    if (lap.lastSector <= 0)
        return 4;
    snprintf(label, sizeof label, "S%d", lap.lastSector);
    lines[4] = LapBox_line(label);
    LapBox_time(&lines[4], lap.lastSplitS);
    // Without a finite best split the note stays empty, and only the split time is shown.
    if (std::isfinite(lap.bestSplitS))
        LapBox_difference(lap.lastSplitS - lap.bestSplitS, lines[4].note, sizeof lines[4].note, &lines[4].noteColour);
    return 5;
}

// Height is 22 pixels a line plus 8 of padding, so five lines give 118; every box ends 8 pixels
// from the canvas's right edge.
cv::Rect LapBox_rect(int lineCount, const LapBoxLine lines[])
{
    int width = LAP_BOX_WIDTH;
    if (lineCount == 1) {
        int baseline = 0;
        cv::Size text = cv::getTextSize(lines[0].label, LAP_BOX_FONT_FACE, LAP_BOX_FONT_SCALE, LAP_BOX_FONT_THICKNESS,
                                        &baseline);
        width = text.width + 2 * LAP_BOX_PADDING;
    }
    int height = lineCount * LAP_BOX_LINE_HEIGHT + LAP_BOX_PADDING;
    return cv::Rect(CANVAS_WIDTH - LAP_BOX_RIGHT_MARGIN - width, LAP_BOX_TOP, width, height);
}

cv::Point LapBox_labelOrigin(const cv::Rect &box, int line)
{
    // Text of this scale stands about 12 pixels above its baseline.
    return cv::Point(box.x + LAP_BOX_PADDING, box.y + LAP_BOX_PADDING + 12 + line * LAP_BOX_LINE_HEIGHT);
}

static void LapBox_text(cv::Mat &canvas, const char *text, cv::Point origin, const cv::Scalar &colour)
{
    if (text[0] != '\0')
        cv::putText(canvas, text, origin, LAP_BOX_FONT_FACE, LAP_BOX_FONT_SCALE, colour, LAP_BOX_FONT_THICKNESS,
                    LAP_BOX_FONT_LINE_TYPE);
}

// The box as last drawn and what it said. The box is filled opaque and its
// text stays inside it, so its pixels depend on its lines alone: while they
// stay the same (the lap time changes only with a new fix), the box is
// copied from here instead of written again.
struct LapBoxDrawn {
    int valid;
    int count;
    LapBoxLine lines[LAP_BOX_MAX_LINES];
    cv::Rect box;
    cv::Mat pixels;
};
static LapBoxDrawn lapBoxDrawn;

static int LapBox_sameAsDrawn(int count, const LapBoxLine lines[], const cv::Rect &box, const cv::Mat &canvas)
{
    const LapBoxDrawn &drawn = lapBoxDrawn;
    // The lines are compared byte for byte, colours included, and the box's rectangle must match
    // too, so a change in width or line count redraws.
    return drawn.valid && drawn.count == count && drawn.box == box && drawn.pixels.type() == canvas.type() &&
           std::memcmp(drawn.lines, lines, sizeof lines[0] * count) == 0;
}

static void LapBox_keep(int count, const LapBoxLine lines[], const cv::Rect &box, const cv::Mat &canvas)
{
    LapBoxDrawn &drawn = lapBoxDrawn;
    drawn.count = count;
    for (int index = 0; index < count; index++)
        drawn.lines[index] = lines[index];
    drawn.box = box;
    // Taken after the text is drawn, so the kept pixels are the finished box.
    canvas(box).copyTo(drawn.pixels);
    drawn.valid = 1;
}

void Overlay_drawLapBox(cv::Mat &canvas, const GpsSnapshot &gps)
{
    if (!gps.on)
        return;
    LapBoxLine lines[LAP_BOX_MAX_LINES] = {};
    int count = LapBox_lines(gps, lines);
    cv::Rect box = LapBox_rect(count, lines);
    // canvas(box) needs the box wholly on the canvas, so a box cut by the border is drawn every
    // frame and never kept or copied back.
    const int inside = (box & cv::Rect(0, 0, canvas.cols, canvas.rows)) == box;
    if (inside && LapBox_sameAsDrawn(count, lines, box, canvas)) {
        lapBoxDrawn.pixels.copyTo(canvas(box));
        return;
    }
    // The opaque fill covers whatever was under the box, so the text needs no clearing first.
    cv::rectangle(canvas, box, lapBoxFill, cv::FILLED);
    for (int index = 0; index < count; index++) {
        cv::Point origin = LapBox_labelOrigin(box, index);
        LapBox_text(canvas, lines[index].label, origin, lapBoxText);
        LapBox_text(canvas, lines[index].value, origin + cv::Point(LAP_BOX_VALUE_X, 0), lines[index].valueColour);
        LapBox_text(canvas, lines[index].note, origin + cv::Point(LAP_BOX_NOTE_X, 0), lines[index].noteColour);
    }
    if (inside)
        LapBox_keep(count, lines, box, canvas);
}
