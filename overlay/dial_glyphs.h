// The characters of the value text (digits, point, minus, space), each
// learned once per text pass as a pixel map (overlay/pixel_map.h), so that
// writing a value puts a few small maps over the image instead of asking
// cv::putText to stroke it again: the same pixels, and no allocation.
// cv::putText places each character a whole number of pixels after the one
// before it for these characters at the dial fonts' scale, so a character
// drawn alone and moved along gives exactly its pixels inside the text.
// The glyphs are learned from the dial fonts (DialFonts_init first) by the
// first DialGlyphs_prepare and kept for the run; the compositor thread reads
// them.
//
// Results: DialGlyphs_canWrite returns 1 when the text can be written from
// glyphs, 0 when it holds another character or would reach past the image
// (the caller then draws it with Dial_drawValueText).
#pragma once
#include <opencv2/core.hpp>

#include "overlay/dial_gauge.h"

void DialGlyphs_prepare(void);

int DialGlyphs_canWrite(const cv::Mat &image, const char *text, cv::Point origin);

// One pass of the value text starting at origin, as Dial_drawValueTextPass.
void DialGlyphs_write(cv::Mat &image, const char *text, cv::Point origin, DialTextPass pass);
