// The lap box: lap timing on every frame, in the top right corner, which the
// dial row along the bottom leaves free. A filled dark box with white text,
// readable over any camera picture, drawn by the compositor from the same
// GPS snapshot that goes with the frame to the recording. Only drawn when
// the GPS is used this run (without it the frame is as it always was):
//   no current fix                 a short box "NO GPS"
//   a fix, no start/finish line    a short box "NO TRACK"
//   otherwise, line by line:
//     LAP n     running time of the lap (at the latest fix; -:--.--- on
//               the out-lap and after a loss of fix across the line)
//     LAST      the last lap's time
//     BEST      the best lap's time
//     DELTA     the live delta to the best lap: green ahead (negative),
//               red behind (positive), white "0.000" when even to the
//               millisecond, "--" without a best lap
//     Sk        the lap's latest split at sector line k and its difference
//               to the best lap's split there, coloured as the delta
//               (only once a sector line was crossed in this lap)
//
// Result convention: LapBox_lines returns the number of lines.
#pragma once
#include <opencv2/core.hpp>

#include "gps/gps_snapshot.h"

// Where the box and its text go on the canvas (overlay/canvas.h).
enum {
    LAP_BOX_RIGHT_MARGIN = 8,
    LAP_BOX_TOP = 8,
    LAP_BOX_WIDTH = 236,
    LAP_BOX_LINE_HEIGHT = 22,
    LAP_BOX_PADDING = 8,
    LAP_BOX_VALUE_X = 76,   // from the box's left edge
    LAP_BOX_NOTE_X = 160,
    LAP_BOX_MAX_LINES = 5,
};

// The text: Hershey simplex at this scale, anti-aliased.
enum { LAP_BOX_FONT_FACE = 0, LAP_BOX_FONT_THICKNESS = 1, LAP_BOX_FONT_LINE_TYPE = 16 };
const double LAP_BOX_FONT_SCALE = 0.5;

extern const cv::Scalar lapBoxFill;
extern const cv::Scalar lapBoxText;
extern const cv::Scalar lapBoxAhead;   // green
extern const cv::Scalar lapBoxBehind;  // red

// One line: a label, a value, and a note after it in its own colour (the
// delta's and the split difference's colour is in valueColour or
// noteColour).
struct LapBoxLine {
    char label[16];
    char value[24];
    cv::Scalar valueColour;
    char note[24];
    cv::Scalar noteColour;
};

// What the box says for a snapshot (the snapshot's GPS on).
int LapBox_lines(const GpsSnapshot &gps, LapBoxLine lines[LAP_BOX_MAX_LINES]);

// The box's rectangle for that many lines; a box of one line (NO GPS, NO
// TRACK) is only as wide as its label.
cv::Rect LapBox_rect(int lineCount, const LapBoxLine lines[]);

// The baseline origin of a line's label; its value and note follow at
// LAP_BOX_VALUE_X and LAP_BOX_NOTE_X further right.
cv::Point LapBox_labelOrigin(const cv::Rect &box, int line);

// Draws the box onto the canvas; nothing when the GPS is not used.
void Overlay_drawLapBox(cv::Mat &canvas, const GpsSnapshot &gps);
