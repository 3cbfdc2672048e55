// Drawing of one dial gauge. The scale spans 270 degrees, from straight down
// (lo) clockwise through left and top to the right (hi); the quarter between
// the right and the bottom carries no scale and is bounded by two end ticks.
#include "overlay/dial_gauge.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_stroke.h"

namespace {

const int ringRadius = 60;
const int tickInnerRadius = 35;
const int needleOuterRadius = 58;
const int needleInnerRadius = 35;

// The radii of one dial: today's, or all scaled alike for a smaller dial.
struct DialRadii {
    int ring;
    int tickInner;
    int needleOuter;
    int needleInner;
};

DialRadii radiiFor(double size)
{
    if (size == 1.0) {
        return DialRadii{ringRadius, tickInnerRadius, needleOuterRadius, needleInnerRadius};
    }
    return DialRadii{static_cast<int>(ringRadius * size + 0.5), static_cast<int>(tickInnerRadius * size + 0.5),
                     static_cast<int>(needleOuterRadius * size + 0.5),
                     static_cast<int>(needleInnerRadius * size + 0.5)};
}

// A full turn is taken as 6.283 rad, and degrees are turned into radians by
// multiplying with the double nearest 1/360, so the end of the scale lies at
// 6.283 rad, a little short of the tick at 0 rad.
const double fullTurnRadians = 6.283;
const double perDegree = 0.002777777777777778;
const double highEndTickAngle = 0.0;
const double lowEndTickAngle = 1.57075;  // 6.283 / 4

const cv::Scalar white(255, 255, 255, 0);
const cv::Scalar black(0, 0, 0, 0);
const cv::Scalar minimumColour(255, 64, 64, 0);  // light blue
const cv::Scalar maximumColour(64, 64, 255, 0);  // light red
const cv::Scalar needleColour(64, 255, 255, 0);  // yellow
// Past a warning threshold: a pure red needle on a white underlay, and the
// value text red inside its white outline, so both stand out on any
// picture and from the light red maximum marker.
const cv::Scalar warningColour(0, 0, 230, 0);
const int warningNeedleThickness = 3;
const int warningUnderlayThickness = 6;
const int markThickness = 2;

// Converting a double that is NaN or outside int's range to int is
// undefined behaviour; such coordinates are held far outside any image.
int truncateToPixel(double coordinate)
{
    const double limit = 1e9;
    if (std::isnan(coordinate)) {
        return 0;
    }
    if (coordinate > limit) {
        return static_cast<int>(limit);
    }
    if (coordinate < -limit) {
        return static_cast<int>(-limit);
    }
    return static_cast<int>(coordinate);
}

void drawRadialLine(cv::Mat &image, int cx, int cy, double outerRadius, double innerRadius,
                    double angle, const cv::Scalar &colour, int thickness, DialStrokeWay way = DIAL_STROKE_LINE)
{
    const cv::Point outer = Dial_point(cx, cy, outerRadius, angle);
    const cv::Point inner = Dial_point(cx, cy, innerRadius, angle);
    if (way == DIAL_STROKE_PREPARED) {
        DialStroke_draw(image, outer, inner, colour, thickness);
        return;
    }
    cv::line(image, outer, inner, colour, thickness, cv::LINE_AA, 0);
}

// cv::putText has a single scale where the font record keeps a horizontal
// and a vertical one (equal for every dial font), and it has no shear (0 for
// every dial font), so only the vertical scale is passed.
void drawText(cv::Mat &image, const char *text, cv::Point origin, const DialFont &font,
              const cv::Scalar &colour)
{
    cv::putText(image, text, origin, font.face, font.verticalScale, colour, font.thickness,
                font.lineType);
}

// One pass of the ring and the two end ticks; the black pass is drawn
// thinner over the white one so both show on any background.
void drawFrame(cv::Mat &image, int cx, int cy, const DialRadii &radii, const cv::Scalar &colour,
               int thickness)
{
    cv::circle(image, cv::Point(cx, cy), radii.ring, colour, thickness, cv::LINE_AA, 0);
    drawRadialLine(image, cx, cy, radii.ring, radii.tickInner, highEndTickAngle, colour, thickness);
    drawRadialLine(image, cx, cy, radii.ring, radii.tickInner, lowEndTickAngle, colour, thickness);
}

void drawNeedle(cv::Mat &image, int cx, int cy, const DialRadii &radii, double angle, int warning,
                DialStrokeWay way)
{
    if (!warning) {
        drawRadialLine(image, cx, cy, radii.needleOuter, radii.needleInner, angle, needleColour, markThickness, way);
        return;
    }
    drawRadialLine(image, cx, cy, radii.needleOuter, radii.needleInner, angle, white,
                   warningUnderlayThickness, way);
    drawRadialLine(image, cx, cy, radii.needleOuter, radii.needleInner, angle, warningColour,
                   warningNeedleThickness, way);
}

// Every pen a mark is stroked with.
struct DialPen {
    cv::Scalar colour;
    int thickness;
};
const DialPen markPens[] = {{minimumColour, markThickness},
                            {maximumColour, markThickness},
                            {needleColour, markThickness},
                            {white, warningUnderlayThickness},
                            {warningColour, warningNeedleThickness}};

}  // namespace

double Dial_angle(double reading, double lo, double hi)
{
    double t = reading;
    if (t > hi) {
        t = hi;
    }
    if (t < lo) {
        t = lo;
    }
    // NaN passes both tests above; hold it at the low end rather than let it
    // reach the pixel conversion.
    if (std::isnan(t)) {
        t = lo;
    }
    double degrees = (t - lo) * 270.0 / (hi - lo) + 90.0;
    // A scale whose ends coincide (or are not finite) has no angle to offer.
    if (!std::isfinite(degrees)) {
        degrees = 90.0;
    }
    return degrees * fullTurnRadians * perDegree;
}

cv::Point Dial_point(int cx, int cy, double radius, double angle)
{
    return cv::Point(truncateToPixel(cx + radius * std::cos(angle)),
                     truncateToPixel(cy + radius * std::sin(angle)));
}

int Dial_formatValue(char *buffer, size_t size, double value)
{
    if (size == 0) {
        return 0;
    }
    int length = std::snprintf(buffer, size, "%7.*f", DialValueDecimals, value);
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (static_cast<size_t>(length) >= size) {
        return static_cast<int>(size - 1);
    }
    return length;
}

void Dial_drawFrame(cv::Mat &image, int cx, int cy, double size)
{
    const DialRadii radii = radiiFor(size);
    drawFrame(image, cx, cy, radii, white, 2);
    drawFrame(image, cx, cy, radii, black, 1);
}

void Dial_drawMark(cv::Mat &image, DialMark mark, double angle, int cx, int cy, const DialStyle &style,
                   DialStrokeWay way)
{
    const DialRadii radii = radiiFor(style.size);
    switch (mark) {
    case DIAL_MARK_MINIMUM:
        drawRadialLine(image, cx, cy, radii.needleOuter, radii.needleInner, angle, minimumColour, markThickness,
                       way);
        break;
    case DIAL_MARK_MAXIMUM:
        drawRadialLine(image, cx, cy, radii.needleOuter, radii.needleInner, angle, maximumColour, markThickness,
                       way);
        break;
    case DIAL_MARK_NEEDLE:
        drawNeedle(image, cx, cy, radii, angle, style.warning, way);
        break;
    case DIAL_MARK_COUNT:
        break;
    }
}

// The scale's angles a thousandth of a degree apart; the pair of end points
// changes every few hundred of them. A pair that lies between two of them,
// if any, is learned when first drawn.
void Dial_prepareStrokes(double size)
{
    const DialRadii radii = radiiFor(size);
    if (!DialStroke_firstAskFor(radii.needleOuter, radii.needleInner))
        return;
    // Far from the image's origin, where truncation and flooring agree as
    // on the dials themselves.
    const int centre = 1000;
    cv::Point lastDelta(INT_MIN, INT_MIN);
    for (int thousandths = 90000; thousandths <= 360000; thousandths++) {
        const double angle = (thousandths / 1000.0) * fullTurnRadians * perDegree;
        const cv::Point outer = Dial_point(centre, centre, radii.needleOuter, angle);
        const cv::Point inner = Dial_point(centre, centre, radii.needleInner, angle);
        if (inner - outer == lastDelta)
            continue;
        lastDelta = inner - outer;
        for (const DialPen &pen : markPens)
            DialStroke_learn(outer, inner, pen.colour, pen.thickness);
    }
}

void Dial_drawMarks(cv::Mat &image, double lo, double hi, double needle, double minimum, double maximum, int cx,
                    int cy, const DialStyle &style)
{
    // Drawn in this order so the needle covers the maximum marker and the
    // maximum marker covers the minimum marker where they coincide.
    Dial_drawMark(image, DIAL_MARK_MINIMUM, Dial_angle(minimum, lo, hi), cx, cy, style);
    Dial_drawMark(image, DIAL_MARK_MAXIMUM, Dial_angle(maximum, lo, hi), cx, cy, style);
    Dial_drawMark(image, DIAL_MARK_NEEDLE, Dial_angle(needle, lo, hi), cx, cy, style);
}

cv::Point Dial_labelOrigin(int cx, int cy)
{
    return cv::Point(cx - 30, cy + 17);
}

cv::Point Dial_valueOrigin(int cx, int cy)
{
    return cv::Point(cx - 30, cy);
}

void Dial_drawLabel(cv::Mat &image, const char *label, int cx, int cy)
{
    const char *labelText = label != nullptr ? label : "";
    drawText(image, labelText, Dial_labelOrigin(cx, cy), labelFontOutline, white);
    drawText(image, labelText, Dial_labelOrigin(cx, cy), labelFont, black);
}

void Dial_drawValueTextPass(cv::Mat &image, const char *text, cv::Point origin, DialTextPass pass)
{
    switch (pass) {
    case DIAL_TEXT_OUTLINE:
        drawText(image, text, origin, valueFontOutline, white);
        break;
    case DIAL_TEXT_PLAIN:
        drawText(image, text, origin, valueFont, black);
        break;
    case DIAL_TEXT_WARNING:
        drawText(image, text, origin, valueFont, warningColour);
        break;
    }
}

void Dial_drawValueText(cv::Mat &image, const char *text, int cx, int cy, int warning)
{
    const cv::Point origin = Dial_valueOrigin(cx, cy);
    Dial_drawValueTextPass(image, text, origin, DIAL_TEXT_OUTLINE);
    Dial_drawValueTextPass(image, text, origin, warning ? DIAL_TEXT_WARNING : DIAL_TEXT_PLAIN);
}

// The dial with its needle at `needle` and `valueText` where the value is
// written.
static void Dial_draw(cv::Mat &image, const char *label, double lo, double hi, double needle, double minimum,
                      double maximum, int cx, int cy, const char *valueText, const DialStyle &style)
{
    // Drawing into an empty image would raise an OpenCV exception.
    if (image.empty()) {
        return;
    }
    Dial_drawFrame(image, cx, cy, style.size);
    Dial_drawMarks(image, lo, hi, needle, minimum, maximum, cx, cy, style);
    Dial_drawLabel(image, label, cx, cy);
    Dial_drawValueText(image, valueText, cx, cy, style.warning);
}

void drawGaugeStyled(cv::Mat &image, const char *label, double lo, double hi, double value,
                     double minimum, double maximum, int cx, int cy, const DialStyle &style)
{
    char valueText[DialValueTextSize];
    Dial_formatValue(valueText, sizeof valueText, value);
    Dial_draw(image, label, lo, hi, value, minimum, maximum, cx, cy, valueText, style);
}

void drawGauge(cv::Mat &image, const char *label, double lo, double hi, double value,
               double minimum, double maximum, int cx, int cy)
{
    drawGaugeStyled(image, label, lo, hi, value, minimum, maximum, cx, cy, DialStyle{1.0, 0});
}

void drawGaugeMissing(cv::Mat &image, const char *label, double lo, double hi, double minimum, double maximum,
                      int cx, int cy, double size)
{
    Dial_draw(image, label, lo, hi, lo, minimum, maximum, cx, cy, DialMissingText, DialStyle{size, 0});
}
