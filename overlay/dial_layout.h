// The five dials along the bottom of every frame: which channel each shows
// and where, in drawing order. Label and scale come with the channel
// (telemetry/channels.h).
#pragma once
#include <opencv2/core.hpp>

#include "telemetry/telemetry.h"

struct DialLayoutRow {
    TelemetryChannelId channel;  // value, minimum, maximum, label and scale
    int cx;                      // centre in canvas pixels
    int cy;
};

extern const DialLayoutRow dialLayout[TELEMETRY_CHANNEL_COUNT];

// Draws the five dials onto canvas, each from its channel's value, minimum
// and maximum as they are at the moment of that dial's drawing.
void Overlay_drawDials(cv::Mat &canvas);
