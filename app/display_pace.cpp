// The window's pace: which frames are shown, and when the toolkit is pumped.
#include "app/display_pace.h"

void DisplayPace_reset(DisplayPace *pace)
{
    *pace = DisplayPace{};
}

static int DisplayPace_showDue(const DisplayPace *pace, uint32_t now)
{
    // Unsigned subtraction survives tick wraparound: with last 4294967290 and now 6, the
    // difference is 12, which is due.
    return !pace->everShown || now - pace->lastShowTick >= DISPLAY_SHOW_INTERVAL_MS;
}

void DisplayPace_show(DisplayPace *pace, const cv::Mat &frame, int arrived, uint32_t now,
                      void (*show)(const cv::Mat &frame))
{
    // A new frame is marked held back. If it is not yet due, a later call shows the newest frame
    // once 12 ms have passed.
    if (arrived)
        pace->heldBack = 1;
    if (!pace->heldBack || !DisplayPace_showDue(pace, now))
        return;
    show(frame);
    pace->everShown = 1;
    pace->heldBack = 0;
    // This forces the next poll to pump at once, so the frame just shown is drawn without waiting
    // for the pump interval.
    pace->paintPending = 1;
    pace->lastShowTick = now;
}

static int DisplayPace_msLeft(uint32_t since, uint32_t now, uint32_t interval)
{
    uint32_t elapsed = now - since;
    // For example, since 100, now 104 and interval 10 gives 6 ms left. Once the interval has
    // passed, it gives 0.
    return elapsed >= interval ? 0 : (int)(interval - elapsed);
}

// Milliseconds until the next pump, or the held-back frame's show, is due;
// at least 1.
static int DisplayPace_msUntilDue(const DisplayPace *pace, uint32_t now)
{
    int wait = DisplayPace_msLeft(pace->lastPumpTick, now, DISPLAY_PUMP_INTERVAL_MS);
    if (pace->heldBack) {
        int showWait = DisplayPace_msLeft(pace->lastShowTick, now, DISPLAY_SHOW_INTERVAL_MS);
        if (showWait < wait)
            wait = showWait;
    }
    // The wait is at least 1 ms, so the sleep is never zero and the loop does not spin.
    return wait < 1 ? 1 : wait;
}

int DisplayPace_poll(DisplayPace *pace, uint32_t now, int (*pollKey)(void), void (*sleepUntilWork)(int ms))
{
    // The window is pumped on the first poll, after any show, or once 10 ms have passed since the
    // last pump.
    if (!pace->everPumped || pace->paintPending || now - pace->lastPumpTick >= DISPLAY_PUMP_INTERVAL_MS) {
        pace->everPumped = 1;
        pace->paintPending = 0;
        pace->lastPumpTick = now;
        return pollKey();
    }
    sleepUntilWork(DisplayPace_msUntilDue(pace, now));
    return -1;
}
