// The window "result". Every window call is made on the main thread: the
// window toolkit hangs when a worker thread shows images.
#pragma once
#include <opencv2/core.hpp>

#define DISPLAY_WINDOW_NAME "result"

// 1 when a display server can be reached. The toolkit aborts the process at
// its first window call without one, so this is asked first.
int Display_available(void);

// 1: the window fills the screen, the picture keeping its aspect; set
// before the window is created. 0 by default.
extern int displayFullscreen;

// The window, without the toolkit's bars: its client area exactly the
// picture's size, or the whole screen when displayFullscreen is set.
void Display_createWindow(void);
void Display_destroyWindow(void);

// Shows `frame` in the window; it is drawn at the next Display_pollKey.
void Display_show(const cv::Mat &frame);

// Pumps the window's events for 1 ms. Returns the key pressed, or -1.
int Display_pollKey(void);
