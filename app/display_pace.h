// When the main thread shows a frame and pumps the window's events. A
// camera gives 30 or 60 frames a second, and each of its frames is shown the
// moment it is taken, as before. Frames that come faster than a screen can
// show them (an unthrottled camera) are all recorded, but one that comes
// within DISPLAY_SHOW_INTERVAL_MS of the last one shown is held back; the
// newest is shown once the interval has passed. The window's events are
// pumped right after a frame is shown, so that it is drawn at once, and
// otherwise every DISPLAY_PUMP_INTERVAL_MS; in between the main thread
// sleeps on the hand-off rather than in the toolkit, whose every pump takes
// at least a millisecond. The frame loop's program hooks
// (app/frame_loop_hooks.cpp) and the bench call these; only the main thread
// does.
#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

// About 80 frames a second at most: every frame of a 60 frames/s camera is
// still shown, a late one included.
enum { DISPLAY_SHOW_INTERVAL_MS = 12, DISPLAY_PUMP_INTERVAL_MS = 10 };

struct DisplayPace {
    uint8_t everShown;
    uint8_t heldBack;      // the newest frame has not been shown
    uint8_t paintPending;  // a frame was shown since the last pump
    uint8_t everPumped;
    uint32_t lastShowTick;
    uint32_t lastPumpTick;
};

void DisplayPace_reset(DisplayPace *pace);

// Shows `frame` through `show` when it is due: `arrived` says a new frame has
// just been taken into it; a frame held back earlier is shown once its
// interval has passed.
void DisplayPace_show(DisplayPace *pace, const cv::Mat &frame, int arrived, uint32_t now,
                      void (*show)(const cv::Mat &frame));

// Pumps the window through `pollKey` when a pump is due and returns its key;
// otherwise sleeps through `sleepUntilWork` until the next pump or show is
// due (or work comes) and returns -1.
int DisplayPace_poll(DisplayPace *pace, uint32_t now, int (*pollKey)(void), void (*sleepUntilWork)(int ms));
