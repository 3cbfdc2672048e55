// A drawing learned as what it does to each pixel, so that it can be put
// over any image again without drawing: for every pixel it touches, one
// table per colour channel gives the value the drawing leaves for each value
// it finds there. OpenCV's anti-aliased strokes blend each channel of a
// pixel with the colour by a coverage that depends on the shape alone, so a
// drawing is learned exactly from what it leaves on the 256 plain grey
// images; applying the tables to a camera image then gives the very pixels
// the drawing would have given, edges included. Fully covered pixels get a
// constant table. The dial faces, the value-text glyphs and the discs at the
// ends of the marks' strokes are held this way (overlay/dial_face.h,
// overlay/dial_glyphs.h, overlay/dial_stroke.h).
//
// Results: PixelMap_learn returns 1 when the map was learned, 0 when the
// drawing touched pixels outside the box it was given or touched too many
// kinds of pixel to hold (the map is then empty and the caller draws as
// before).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

struct PixelMapEntry {
    int16_t dx;            // place relative to the anchor the map is applied at
    int16_t dy;
    uint16_t table[3];     // into PixelMap::tables, one per channel
};

struct PixelMap {
    std::vector<PixelMapEntry> entries;        // in raster order
    std::vector<std::array<uint8_t, 256>> tables;
    cv::Rect bounds;                            // of the entries, relative to the anchor
};

// What is learned: draws into an 8-bit, 3-channel image.
typedef void (*PixelMapDraw)(cv::Mat &image, const void *context);

// Learns what `draw` does to an image of `size`, within `box` (clipped to
// the image); entries are kept relative to `anchor`.
int PixelMap_learn(PixelMap *map, cv::Size size, cv::Rect box, cv::Point anchor, PixelMapDraw draw,
                   const void *context);

// Puts the learned drawing over image (8-bit, 3 channels) at anchor. The
// caller makes sure map.bounds + anchor lies inside the image
// (PixelMap_fits).
void PixelMap_apply(const PixelMap &map, cv::Mat &image, cv::Point anchor);

int PixelMap_fits(const PixelMap &map, const cv::Mat &image, cv::Point anchor);

void PixelMap_clear(PixelMap *map);
