// The dial row: five dials 125 pixels apart, 65 pixels above the bottom of
// the canvas (overlay/canvas.h).
#include "overlay/dial_layout.h"

#include "overlay/dial_gauge.h"

const DialLayoutRow dialLayout[TELEMETRY_CHANNEL_COUNT] = {
    {TELEMETRY_RPM, 70, 415},
    {TELEMETRY_SPEED, 195, 415},
    {TELEMETRY_BOOST, 320, 415},
    {TELEMETRY_COOLANT, 445, 415},
    {TELEMETRY_INTAKE_AIR, 570, 415},
};

void Overlay_drawDialsFrom(cv::Mat &canvas, const TelemetrySnapshot &readings)
{
    for (const DialLayoutRow &row : dialLayout) {
        const TelemetryChannelFacts &facts = telemetryChannels[row.channel];
        const TelemetryReading &reading = readings.channel[row.channel];
        if (reading.missing)
            drawGaugeMissing(canvas, facts.dialLabel, facts.dialLow, facts.dialHigh, reading.minimum,
                             reading.maximum, row.cx, row.cy);
        else
            drawGauge(canvas, facts.dialLabel, facts.dialLow, facts.dialHigh, reading.value, reading.minimum,
                      reading.maximum, row.cx, row.cy);
    }
}

void Overlay_drawDials(cv::Mat &canvas)
{
    TelemetrySnapshot readings;
    Telemetry_takeSnapshot(&readings);
    Overlay_drawDialsFrom(canvas, readings);
}
