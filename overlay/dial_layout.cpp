// The dial row: five dials 125 pixels apart, 65 pixels above the bottom of
// the 640 by 480 canvas.
#include "overlay/dial_layout.h"

#include "overlay/dial_gauge.h"

const DialLayoutRow dialLayout[TELEMETRY_CHANNEL_COUNT] = {
    {TELEMETRY_RPM, 70, 415},
    {TELEMETRY_SPEED, 195, 415},
    {TELEMETRY_BOOST, 320, 415},
    {TELEMETRY_COOLANT, 445, 415},
    {TELEMETRY_INTAKE_AIR, 570, 415},
};

void Overlay_drawDials(cv::Mat &canvas)
{
    for (const DialLayoutRow &row : dialLayout) {
        const TelemetryChannelSpec &spec = telemetryChannels[row.channel];
        const TelemetryChannel &channel = Telemetry_channel(row.channel);
        // Each double is loaded whole; the three of one dial may come from
        // different poll cycles, which is fine for a display.
        const double value = channel.value.load();
        const double minimum = channel.minimum.load();
        const double maximum = channel.maximum.load();
        drawGauge(canvas, spec.dialLabel, spec.dialLow, spec.dialHigh, value, minimum, maximum, row.cx, row.cy);
    }
}
