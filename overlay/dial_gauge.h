// One circular dial gauge: ring, end ticks, needle, minimum and maximum
// markers, label and value text.
#pragma once
#include <cstddef>
#include <opencv2/core.hpp>

// Size of the buffer the value text is formatted into, terminator included.
constexpr size_t DialValueTextSize = 128;

// Decimals of the value text; the telemetry file writes readings with as
// many, so that its numbers are the ones seen on the dials.
constexpr int DialValueDecimals = 2;

// Angle in radians at which a reading lies on the scale lo..hi, the reading
// held to the scale first. A NaN reading, and any reading on a scale whose
// ends coincide, lies at the low end.
double Dial_angle(double reading, double lo, double hi);

// The pixel at radius r and angle a from (cx, cy), truncated toward zero.
cv::Point Dial_point(int cx, int cy, double radius, double angle);

// Writes the value text ("%7.02f") into buffer; a text that does not fit is
// cut at size - 1 characters. Returns the length of what was written.
int Dial_formatValue(char *buffer, size_t size, double value);

// Draws one dial into image (8-bit, 3 channels) with the four dial fonts,
// which DialFonts_init must have set up before the first call. An empty
// image is left alone.
void drawGauge(cv::Mat &image, const char *label, double lo, double hi, double value,
               double minimum, double maximum, int cx, int cy);

// How one dial differs from the plain one drawGauge draws.
struct DialStyle {
    double size;  // 1.0: today's dial; radii scale with it, the fonts stay
    int warning;  // 1: past a warning threshold, needle and value text in red
};

// drawGauge with a style; {1.0, 0} draws exactly what drawGauge draws.
void drawGaugeStyled(cv::Mat &image, const char *label, double lo, double hi, double value,
                     double minimum, double maximum, int cx, int cy, const DialStyle &style);

// What a dial shows instead of the value text while its channel has no
// current reading: dashes where the digits stand, as wide as a value text.
constexpr const char *DialMissingText = "    ---";

// The dial of a channel without a current reading, at `size` (as in
// DialStyle): DialMissingText instead of the value text, the needle parked
// at the low end of the scale, the minimum and maximum markers where the
// good readings put them.
void drawGaugeMissing(cv::Mat &image, const char *label, double lo, double hi, double minimum, double maximum,
                      int cx, int cy, double size = 1.0);

// The pieces of a dial, in the order the calls above draw them: the frame
// (ring and end ticks), the marks (minimum and maximum markers, needle), the
// label, the value text. Each later piece lies over the earlier ones. The
// prepared drawing (overlay/dial_face.h) draws the same pieces, so that both
// ways give the same pixels.
void Dial_drawFrame(cv::Mat &image, int cx, int cy, double size);
void Dial_drawMarks(cv::Mat &image, double lo, double hi, double needle, double minimum, double maximum, int cx,
                    int cy, const DialStyle &style);
void Dial_drawLabel(cv::Mat &image, const char *label, int cx, int cy);

// The three marks Dial_drawMarks draws, in this order, at an angle from
// Dial_angle; only the needle takes the warning colour.
enum DialMark { DIAL_MARK_MINIMUM, DIAL_MARK_MAXIMUM, DIAL_MARK_NEEDLE, DIAL_MARK_COUNT };
// How a mark is stroked: by cv::line, or from the learned strokes of
// overlay/dial_stroke.h, which give the same pixels without allocating.
enum DialStrokeWay { DIAL_STROKE_LINE, DIAL_STROKE_PREPARED };
void Dial_drawMark(cv::Mat &image, DialMark mark, double angle, int cx, int cy, const DialStyle &style,
                   DialStrokeWay way = DIAL_STROKE_LINE);

// Learns every stroke the marks of a dial of this size can make, in every
// colour and thickness they take (overlay/dial_stroke.h); once for each
// size.
void Dial_prepareStrokes(double size);

void Dial_drawValueText(cv::Mat &image, const char *text, int cx, int cy, int warning);

// Where the label's and the value text's baselines begin.
cv::Point Dial_labelOrigin(int cx, int cy);
cv::Point Dial_valueOrigin(int cx, int cy);

// The value text is written in two passes: a white outline, then the plain
// (black) or warning (red) stroke over it.
enum DialTextPass { DIAL_TEXT_OUTLINE, DIAL_TEXT_PLAIN, DIAL_TEXT_WARNING };
void Dial_drawValueTextPass(cv::Mat &image, const char *text, cv::Point origin, DialTextPass pass);
