// The window "result". Every window call is made on the main thread: the
// window toolkit hangs when a worker thread shows images.
#pragma once

#define DISPLAY_WINDOW_NAME "result"

// 1 when a display server can be reached. The toolkit aborts the process at
// its first window call without one, so this is asked first.
int Display_available(void);

void Display_createWindow(void);
void Display_destroyWindow(void);

// Shows the canvas when the compositor has a frame waiting to be shown, then
// pumps the window's events for 1 ms. Returns the key pressed, or -1.
int Display_pollKey(void);
