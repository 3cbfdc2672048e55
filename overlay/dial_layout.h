// The five dials along the bottom of every frame: which channel each shows
// and where, in drawing order. Label and scale come with the channel
// (telemetry/channels.h).
#pragma once
#include <opencv2/core.hpp>

#include "telemetry/snapshot.h"

struct DialLayoutRow {
    TelemetryChannelId channel;  // value, minimum, maximum, label and scale
    int cx;                      // centre in canvas pixels
    int cy;
};

extern const DialLayoutRow dialLayout[TELEMETRY_CHANNEL_COUNT];

// Draws the five dials onto canvas from one snapshot of the telemetry, so
// that everything a frame shows comes from the same moment and can be
// recorded beside it.
void Overlay_drawDialsFrom(cv::Mat &canvas, const TelemetrySnapshot &readings);

// Takes a snapshot of the store now and draws the dials from it.
void Overlay_drawDials(cv::Mat &canvas);
