// The dial row: five dials 125 pixels apart, 65 pixels above the bottom of
// the canvas (overlay/canvas.h); six smaller ones fill the width instead.
#include "overlay/dial_layout.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "overlay/canvas.h"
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

void Overlay_drawDialsFrom(cv::Mat &canvas, const TelemetrySnapshot &readings)
{
    for (int place = 0; place < dialRow.count; place++) {
        const DialRowEntry &dial = dialRow.dial[place];
        const TelemetryReading &reading = readings.channel[dial.store];
        double minimum = Overlay_shown(dial, reading.minimum);
        double maximum = Overlay_shown(dial, reading.maximum);
        if (reading.missing) {
            drawGaugeMissing(canvas, dial.label, dial.low, dial.high, minimum, maximum, dial.cx, dial.cy,
                             dial.size);
            continue;
        }
        double value = Overlay_shown(dial, reading.value);
        DialStyle style = {dial.size, value > dial.warnAbove || value < dial.warnBelow};
        drawGaugeStyled(canvas, dial.label, dial.low, dial.high, value, minimum, maximum, dial.cx, dial.cy, style);
    }
}

void Overlay_drawDials(cv::Mat &canvas)
{
    TelemetrySnapshot readings;
    Telemetry_takeSnapshot(&readings);
    Overlay_drawDialsFrom(canvas, readings);
}
