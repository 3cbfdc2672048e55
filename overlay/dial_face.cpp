// Preparing a dial's face and drawing a frame's dial from it.
#include "overlay/dial_face.h"

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_glyphs.h"

// Room around the ring for its anti-aliased edge and the end ticks, and
// around the label for its outline; a stroke that strays past it is found
// by the learning, which then leaves that part to be drawn per frame.
static const int DIAL_FACE_MARGIN = 8;

// Drawing callback for PixelMap_learn; its context is the face's own copy of the place.
static void DialFace_drawFrame(cv::Mat &image, const void *context)
{
    const DialPlace *place = static_cast<const DialPlace *>(context);
    Dial_drawFrame(image, place->cx, place->cy, place->size);
}

static void DialFace_drawLabel(cv::Mat &image, const void *context)
{
    const DialPlace *place = static_cast<const DialPlace *>(context);
    Dial_drawLabel(image, place->label, place->cx, place->cy);
}

// A square box centred on the dial. For example, size 1.5 gives reach ceil(90) + 8 = 98, so the
// box is 197 by 197 pixels starting at cx - 98.
static cv::Rect DialFace_frameBox(const DialPlace &place)
{
    const int reach = (int)std::ceil(60.0 * place.size) + DIAL_FACE_MARGIN;
    return cv::Rect(place.cx - reach, place.cy - reach, 2 * reach + 1, 2 * reach + 1);
}

// Measured with the outline font from the label's origin: the text rises size.height above it and
// descends baseline below, and the margin pads every side. A null label is measured as empty text.
static cv::Rect DialFace_labelBox(const DialPlace &place)
{
    const char *label = place.label != nullptr ? place.label : "";
    int baseline = 0;
    const cv::Size size = cv::getTextSize(label, labelFontOutline.face, labelFontOutline.verticalScale,
                                          labelFontOutline.thickness, &baseline);
    const cv::Point origin = Dial_labelOrigin(place.cx, place.cy);
    return cv::Rect(origin.x - DIAL_FACE_MARGIN, origin.y - size.height - DIAL_FACE_MARGIN,
                    size.width + 2 * DIAL_FACE_MARGIN, size.height + baseline + 2 * DIAL_FACE_MARGIN);
}

// The place is copied into the face before learning, and that copy is the callbacks' context.
// drawnOnce 0 forces the next draw to format its value text. Returns 1 only if both parts were
// learned; a part that was not learned is drawn directly on every frame by DialFace_draw.
int DialFace_prepare(DialFace *face, const DialPlace &place, cv::Size canvasSize)
{
    DialGlyphs_prepare();
    face->prepared = 1;
    face->place = place;
    face->canvasSize = canvasSize;
    face->drawnOnce = 0;
    // Prepared for this size before the frame is learned and before DialFace_draw strokes marks
    // with DIAL_STROKE_PREPARED.
    Dial_prepareStrokes(place.size);
    face->frameLearned = PixelMap_learn(&face->frame, canvasSize, DialFace_frameBox(place), cv::Point(0, 0),
                                        DialFace_drawFrame, &face->place);
    face->labelLearned = PixelMap_learn(&face->label, canvasSize, DialFace_labelBox(place), cv::Point(0, 0),
                                        DialFace_drawLabel, &face->place);
    return face->frameLearned && face->labelLearned;
}

// The label is compared by content, with null treated as empty, along with every place field the
// learning used. Any difference means the face must be prepared again.
int DialFace_isFor(const DialFace &face, const DialPlace &place, cv::Size canvasSize)
{
    const char *label = place.label != nullptr ? place.label : "";
    const char *learned = face.place.label != nullptr ? face.place.label : "";
    return face.prepared && face.canvasSize == canvasSize && std::strcmp(label, learned) == 0 &&
           face.place.low == place.low && face.place.high == place.high && face.place.cx == place.cx &&
           face.place.cy == place.cy && face.place.size == place.size;
}

static int DialFace_sameShown(const DialShown &a, const DialShown &b)
{
    // Compared as stored, so that a NaN reading counts as unchanged too.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The value text is formatted only when the readings changed.
static const char *DialFace_valueText(DialFace *face, const DialShown &shown)
{
    // The same readings reuse the stored text; the first draw after prepare always formats it.
    if (face->drawnOnce && DialFace_sameShown(face->drawn, shown))
        return face->valueText;
    if (shown.missing) {
        std::strcpy(face->valueText, DialMissingText);
    } else {
        Dial_formatValue(face->valueText, sizeof face->valueText, shown.value);
    }
    face->drawn = shown;
    face->drawnOnce = 1;
    return face->valueText;
}

void DialFace_draw(DialFace *face, cv::Mat &image, const DialShown &shown)
{
    const DialPlace &place = face->place;
    const char *text = DialFace_valueText(face, shown);
    // A missing reading parks the needle at the low end and turns off the warning style.
    const double needle = shown.missing ? place.low : shown.value;
    const DialStyle style = {place.size, shown.missing ? 0 : shown.warning};
    if (face->frameLearned) {
        PixelMap_apply(face->frame, image, cv::Point(0, 0));
    } else {
        Dial_drawFrame(image, place.cx, place.cy, place.size);
    }
    // The marks are stroked from the learned strokes: no allocation, and the
    // same pixels as the plain drawing.
    const DialStyle markerStyle = {place.size, 0};
    // The minimum and maximum marks never take the warning style.
    Dial_drawMark(image, DIAL_MARK_MINIMUM, Dial_angle(shown.minimum, place.low, place.high), place.cx, place.cy,
                  markerStyle, DIAL_STROKE_PREPARED);
    Dial_drawMark(image, DIAL_MARK_MAXIMUM, Dial_angle(shown.maximum, place.low, place.high), place.cx, place.cy,
                  markerStyle, DIAL_STROKE_PREPARED);
    Dial_drawMark(image, DIAL_MARK_NEEDLE, Dial_angle(needle, place.low, place.high), place.cx, place.cy, style,
                  DIAL_STROKE_PREPARED);
    if (face->labelLearned) {
        PixelMap_apply(face->label, image, cv::Point(0, 0));
    } else {
        Dial_drawLabel(image, place.label, place.cx, place.cy);
    }
    const cv::Point origin = Dial_valueOrigin(place.cx, place.cy);
    // When the prepared glyphs cannot write this text at this origin, it is drawn in full instead.
    // Otherwise the outline goes down first and the fill over it.
    if (!DialGlyphs_canWrite(image, text, origin)) {
        Dial_drawValueText(image, text, place.cx, place.cy, style.warning);
        return;
    }
    DialGlyphs_write(image, text, origin, DIAL_TEXT_OUTLINE);
    DialGlyphs_write(image, text, origin, style.warning ? DIAL_TEXT_WARNING : DIAL_TEXT_PLAIN);
}
