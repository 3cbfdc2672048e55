// Console texts of lap timing.
#include <cmath>
#include <cstdio>

#include "gps/lap_timer.h"

// snprintf's length, bounded to what fitted, so that callers can append.
static int fitted(int length, int size)
{
    if (length < 0)
        return 0;
    // When the text was cut, snprintf still returns its full length; size 8 with a 12-character
    // text gives 7, the characters kept.
    return size > 0 && length >= size ? size - 1 : length;
}

int LapTimer_formatTime(double seconds, char *text, int size)
{
    if (!std::isfinite(seconds))
        return fitted(snprintf(text, size, "-:--.---"), size);
    long long ms = std::llround(std::fabs(seconds) * 1000.0);
    // The sign follows the rounded milliseconds, so -0.0004 s prints without a minus.
    const char *sign = seconds < 0.0 && ms > 0 ? "-" : "";
    // Minutes are not wrapped at 60: 83.4567 s rounds to 83457 ms and prints 1:23.457.
    return fitted(snprintf(text, size, "%s%lld:%02lld.%03lld", sign, ms / 60000, ms / 1000 % 60, ms % 1000), size);
}

int LapTimer_formatEvent(const LapEvent *event, char *text, int size)
{
    char time[32];
    // An untimed event goes through the non-finite path and prints the dashed placeholder.
    LapTimer_formatTime(event->timed ? event->timeS : NAN, time, sizeof time);
    if (event->kind == LAP_EVENT_SECTOR)
        return fitted(snprintf(text, size, "SECTOR %d.%d %s", event->lap, event->sector, time), size);
    return fitted(snprintf(text, size, "LAP %d %s%s", event->lap, time, event->best ? " (best)" : ""), size);
}
