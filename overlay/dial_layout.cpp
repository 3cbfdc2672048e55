// The dial row: five dials 125 pixels apart, 65 pixels above the bottom of
// the canvas (overlay/canvas.h); six smaller ones fill the width instead.
#include "overlay/dial_layout.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "overlay/canvas.h"
#include "overlay/dial_face.h"
#include "overlay/dial_gauge.h"

constexpr DialLayoutRow dialLayout[TELEMETRY_CHANNEL_COUNT] = {
    {TELEMETRY_RPM, 70, 415},
    {TELEMETRY_SPEED, 195, 415},
    {TELEMETRY_BOOST, 320, 415},
    {TELEMETRY_COOLANT, 445, 415},
    {TELEMETRY_INTAKE_AIR, 570, 415},
};

static constexpr DialRowEntry Overlay_defaultDial(size_t place)
{
    const TelemetryChannelFacts &facts = telemetryChannels[dialLayout[place].channel];
    return DialRowEntry{dialLayout[place].channel, facts.dialLabel, facts.dialLow, facts.dialHigh,
                        UNIT_UNKNOWN, UNIT_UNKNOWN, HUGE_VAL, -HUGE_VAL, dialLayout[place].cx,
                        dialLayout[place].cy, 1.0};
}

template <size_t... Places>
static constexpr DialRow Overlay_defaultRow(std::index_sequence<Places...>)
{
    return DialRow{(int)sizeof...(Places), {Overlay_defaultDial(Places)...}};
}

DialRow dialRow = Overlay_defaultRow(std::make_index_sequence<TELEMETRY_CHANNEL_COUNT>{});

// The prepared faces of the row's dials; a face is learned again when its
// dial or the canvas size changes. Only the compositor thread draws with
// them.
static DialFace dialFaces[DIAL_ROW_MAX];

// Six dials of today's size would overlap; at four fifths of it (a ring of
// 48 pixels) they sit side by side across the canvas, at the same height,
// with a few pixels between each two and at the edges.
static const double SIX_DIAL_SIZE = 0.8;

void Overlay_useDials(const DialRowEntry *dials, int count)
{
    if (count > DIAL_ROW_MAX)
        count = DIAL_ROW_MAX;
    dialRow.count = count;
    for (int place = 0; place < count; place++) {
        DialRowEntry &dial = dialRow.dial[place];
        dial = dials[place];
        dial.cy = dialLayout[0].cy;
        if (count <= TELEMETRY_CHANNEL_COUNT) {
            dial.cx = dialLayout[place].cx;
            dial.size = 1.0;
        } else {
            dial.cx = (int)std::lround(CANVAS_WIDTH * (2.0 * place + 1.0) / (2.0 * count));
            dial.size = SIX_DIAL_SIZE;
        }
    }
}

// A reading in the dial's unit: as read when the units agree, so that the
// default dials draw exactly the stored doubles.
static double Overlay_shown(const DialRowEntry &dial, double reading)
{
    if (dial.readUnit == dial.shownUnit)
        return reading;
    return Units_convert(reading, dial.readUnit, dial.shownUnit);
}

// What one dial of the row shows from the snapshot.
static DialShown Overlay_shownOn(const DialRowEntry &dial, const TelemetryReading &reading)
{
    DialShown shown = {dial.low, Overlay_shown(dial, reading.minimum), Overlay_shown(dial, reading.maximum), 1, 0};
    if (reading.missing)
        return shown;
    shown.value = Overlay_shown(dial, reading.value);
    shown.missing = 0;
    shown.warning = shown.value > dial.warnAbove || shown.value < dial.warnBelow;
    return shown;
}

void Overlay_drawDialsPlain(cv::Mat &canvas, const TelemetrySnapshot &readings)
{
    for (int place = 0; place < dialRow.count; place++) {
        const DialRowEntry &dial = dialRow.dial[place];
        DialShown shown = Overlay_shownOn(dial, readings.channel[dial.store]);
        if (shown.missing) {
            drawGaugeMissing(canvas, dial.label, dial.low, dial.high, shown.minimum, shown.maximum, dial.cx,
                             dial.cy, dial.size);
            continue;
        }
        DialStyle style = {dial.size, shown.warning};
        drawGaugeStyled(canvas, dial.label, dial.low, dial.high, shown.value, shown.minimum, shown.maximum, dial.cx,
                        dial.cy, style);
    }
}

static DialPlace Overlay_placeOf(const DialRowEntry &dial)
{
    return DialPlace{dial.label, dial.low, dial.high, dial.cx, dial.cy, dial.size};
}

void Overlay_prepareDials(void)
{
    const cv::Size canvasSize(CANVAS_WIDTH, CANVAS_HEIGHT);
    for (int place = 0; place < dialRow.count; place++) {
        const DialPlace at = Overlay_placeOf(dialRow.dial[place]);
        if (!DialFace_isFor(dialFaces[place], at, canvasSize))
            DialFace_prepare(&dialFaces[place], at, canvasSize);
    }
}

void Overlay_drawDialsFrom(cv::Mat &canvas, const TelemetrySnapshot &readings)
{
    // The faces are learned for 8-bit colour images; any other is drawn
    // the plain way (an empty one is left alone).
    if (canvas.type() != CV_8UC3 || canvas.empty()) {
        Overlay_drawDialsPlain(canvas, readings);
        return;
    }
    for (int place = 0; place < dialRow.count; place++) {
        const DialRowEntry &dial = dialRow.dial[place];
        const DialPlace at = Overlay_placeOf(dial);
        DialFace *face = &dialFaces[place];
        if (!DialFace_isFor(*face, at, canvas.size()))
            DialFace_prepare(face, at, canvas.size());
        DialFace_draw(face, canvas, Overlay_shownOn(dial, readings.channel[dial.store]));
    }
}

void Overlay_drawDials(cv::Mat &canvas)
{
    TelemetrySnapshot readings;
    Telemetry_takeSnapshot(&readings);
    Overlay_drawDialsFrom(canvas, readings);
}
