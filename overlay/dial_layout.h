// The dials along the bottom of every frame, in drawing order: by default
// the five of the channel table (telemetry/channels.h) with its labels and
// scales; start-up may replace them with one to six dials of its own before
// the compositor starts (Overlay_useDials). The compositor reads them.
#pragma once
#include <opencv2/core.hpp>

#include "config/units.h"
#include "telemetry/snapshot.h"

struct DialLayoutRow {
    TelemetryChannelId channel;  // value, minimum, maximum, label and scale
    int cx;                      // centre in canvas pixels
    int cy;
};

// Today's five dials, 125 pixels apart.
extern const DialLayoutRow dialLayout[TELEMETRY_CHANNEL_COUNT];

enum { DIAL_ROW_MAX = 6 };

// One dial of the row as the compositor draws it.
struct DialRowEntry {
    int store;         // its channel's place in the snapshot (telemetry/channel_list.h)
    const char *label;
    double low;        // the scale's ends, in the unit shown
    double high;
    UnitId readUnit;   // the unit of the channel's readings
    UnitId shownUnit;  // the unit the dial shows; the same: readings drawn as they are
    double warnAbove;  // past these the needle and value text turn red;
    double warnBelow;  // +inf and -inf for none
    int cx;            // centre in canvas pixels
    int cy;
    double size;       // 1.0: today's dial
};

struct DialRow {
    int count;
    DialRowEntry dial[DIAL_ROW_MAX];
};

// Constant-initialised to today's five dials.
extern DialRow dialRow;

// Replaces the row with `count` (1 to DIAL_ROW_MAX) dials, placed along the
// bottom by their count: up to five at today's places from the left, six
// smaller ones spread over the width. Position and size given are ignored.
// The label texts must outlive the run.
void Overlay_useDials(const DialRowEntry *dials, int count);

// Draws the row's dials onto canvas from one snapshot of the telemetry, so
// that everything a frame shows comes from the same moment and can be
// recorded beside it. The dials are drawn from faces prepared on the first
// call after the row or the canvas size changed (overlay/dial_face.h).
void Overlay_drawDialsFrom(cv::Mat &canvas, const TelemetrySnapshot &readings);

// Prepares the row's faces for the canvas (overlay/canvas.h) ahead of the
// first frame: start-up calls it once the dial fonts are set up and before
// the compositor draws, so that no pass spends the learning.
void Overlay_prepareDials(void);

// The same pixels drawn stroke by stroke with drawGaugeStyled and
// drawGaugeMissing, as before the faces were prepared: the measure the
// prepared drawing is held to.
void Overlay_drawDialsPlain(cv::Mat &canvas, const TelemetrySnapshot &readings);

// Takes a snapshot of the store now and draws the dials from it.
void Overlay_drawDials(cv::Mat &canvas);
