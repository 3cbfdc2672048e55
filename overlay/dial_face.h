// One dial drawn from its prepared face: the parts that do not depend on
// the readings (ring and end ticks below the marks, the label above them)
// are learned once as pixel maps (overlay/pixel_map.h) when the dial row is
// set up, and each frame only puts them over the camera image, strokes the
// markers and the needle from learned strokes (overlay/dial_stroke.h), and
// writes the value text from learned glyphs (overlay/dial_glyphs.h); none
// of it allocates. The pixels are those drawGaugeStyled and
// drawGaugeMissing give. The dial row (overlay/dial_layout.cpp) owns one
// face per dial and calls these from the compositor thread.
//
// Results: DialFace_prepare returns 1 when both face maps were learned; 0
// when a part could not be (the face then draws that part per frame, with
// the same pixels).
#pragma once
#include <opencv2/core.hpp>

#include "overlay/dial_gauge.h"
#include "overlay/pixel_map.h"

// Where the dial is and what it is, as the row sets it.
struct DialPlace {
    const char *label;
    double low;
    double high;
    int cx;
    int cy;
    double size;
};

// What a frame shows on the dial, in the unit shown.
struct DialShown {
    double value;
    double minimum;
    double maximum;
    int missing;   // no current reading: dashes and the needle parked
    int warning;
};

struct DialFace {
    int prepared;
    DialPlace place;
    cv::Size canvasSize;
    int frameLearned;    // the ring and ticks come from `frame`
    int labelLearned;    // the label comes from `label`
    PixelMap frame;
    PixelMap label;
    // The readings last drawn and the text made from them, reused while
    // they stay the same.
    int drawnOnce;
    DialShown drawn;
    char valueText[DialValueTextSize];
};

// Learns the face of a dial at `place` for images of `canvasSize`; the
// dial fonts must be set up (DialFonts_init).
int DialFace_prepare(DialFace *face, const DialPlace &place, cv::Size canvasSize);

// 1 when the face was prepared for this dial on images of this size.
int DialFace_isFor(const DialFace &face, const DialPlace &place, cv::Size canvasSize);

// Draws the dial over image (8-bit, 3 channels, of the prepared size).
void DialFace_draw(DialFace *face, cv::Mat &image, const DialShown &shown);
