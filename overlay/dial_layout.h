// The five dials along the bottom of every frame: label, scale, channel and
// centre of each, in drawing order.
#pragma once
#include <opencv2/core.hpp>

#include "telemetry/telemetry.h"

struct DialLayoutRow {
    const char *label;
    double lo;                   // reading at the low end of the scale
    double hi;                   // reading at the high end of the scale
    TelemetryChannel *channel;   // where value, minimum and maximum come from
    int cx;                      // centre in canvas pixels
    int cy;
};

extern const DialLayoutRow dialLayout[5];

// Draws the five dials onto canvas, each from its channel's value, minimum
// and maximum as they are at the moment of that dial's drawing.
void Overlay_drawDials(cv::Mat &canvas);
