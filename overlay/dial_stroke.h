// A dial's markers and needles stroked without allocating, with the pixels
// of cv::line(..., LINE_AA). OpenCV's anti-aliased thick line is, pixel for
// pixel, a convex quad (its four edges as thin anti-aliased lines, then its
// inside filled) with a filled disc round each end point. cv::line builds
// the discs' polygons on the heap at every call; thin lines with sub-pixel
// end points do not. So for each stroke shape (the vector between the two
// end points, at a thickness) the quad's inside is found once, and for each
// pen (colour and thickness) the disc is learned once as a pixel map
// (overlay/pixel_map.h); a frame then draws the four edges as thin lines,
// fills the inside and puts the two discs over them. The dial row prepares
// every shape a dial's scale can reach when its faces are prepared
// (Dial_prepareStrokes in overlay/dial_gauge.h); a shape or pen met later is
// learned when first drawn. A stroke too near the image's border for the
// learned discs is drawn by cv::line itself.
//
// What is learned is kept for the run in this module. Start-up prepares it
// on the main thread before the hand-off opens; from then on only the
// compositor thread uses it.
//
// Results: DialStroke_draw returns 1 when it drew from what was learned, 0
// when cv::line drew the stroke.
#pragma once
#include <opencv2/core.hpp>

// Learns the shape of a stroke from `from` to `to` at `thickness` (anywhere:
// a shape is the same wherever it is drawn) and the disc of the pen, unless
// known already.
void DialStroke_learn(cv::Point from, cv::Point to, const cv::Scalar &colour, int thickness);

// Draws what cv::line(image, from, to, colour, thickness, cv::LINE_AA)
// draws into an 8-bit, 3-channel image.
int DialStroke_draw(cv::Mat &image, cv::Point from, cv::Point to, const cv::Scalar &colour, int thickness);

// 1 the first time it is asked for these radii since the start (or the
// last DialStroke_forget), 0 after: a dial row of five dials of one size
// walks its scale once, not five times.
int DialStroke_firstAskFor(int outerRadius, int innerRadius);

// How many shapes are known (the bench and the tests).
size_t DialStroke_shapeCount(void);

// Forgets every shape and pen (tests).
void DialStroke_forget(void);
