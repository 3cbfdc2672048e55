// The dial row: five dials 125 pixels apart, 65 pixels above the bottom of
// the 640 by 480 canvas.
#include "overlay/dial_layout.h"

#include "overlay/dial_gauge.h"

// The speed dial spans the whole range of its channel (0 to 255 km/h), so
// its needle follows the road speed.
const DialLayoutRow dialLayout[5] = {
    {"   rpm", 0.0, 9000.0, &Telemetry.rpm, 70, 415},
    {"kmh", 0.0, 255.0, &Telemetry.speed, 195, 415},
    {"Boost", -1.0, 2.0, &Telemetry.boost, 320, 415},
    {"Coolant", 0.0, 140.0, &Telemetry.coolant, 445, 415},
    {"IntakeAir", -40.0, 215.0, &Telemetry.intakeAir, 570, 415},
};

void Overlay_drawDials(cv::Mat &canvas)
{
    for (const DialLayoutRow &row : dialLayout) {
        // Each double is loaded whole; the three of one dial may come from
        // different poll cycles, which is fine for a display.
        const double value = row.channel->value.load();
        const double minimum = row.channel->minimum.load();
        const double maximum = row.channel->maximum.load();
        drawGauge(canvas, row.label, row.lo, row.hi, value, minimum, maximum, row.cx, row.cy);
    }
}
