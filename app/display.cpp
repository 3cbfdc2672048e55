// Window, showing and key polling through OpenCV's HighGUI.
#include "app/display.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <opencv2/highgui.hpp>

#include "overlay/compositor.h"

// Connects to the X server the window toolkit would use, and hangs up.
static int Display_xServerReachable(void)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    int reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

int Display_available(void)
{
    // The toolkit picks its platform from QT_QPA_PLATFORM (for instance
    // linuxfb on a car computer without a desktop); by default it needs an
    // X server.
    const char *platform = getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0' && strncmp(platform, "xcb", 3) != 0)
        return 1;
    return Display_xServerReachable();
}

void Display_createWindow(void)
{
    cv::namedWindow(DISPLAY_WINDOW_NAME, cv::WINDOW_AUTOSIZE);
    cv::resizeWindow(DISPLAY_WINDOW_NAME, 640, 480);
}

void Display_destroyWindow(void)
{
    cv::destroyWindow(DISPLAY_WINDOW_NAME);
}

int Display_pollKey(void)
{
    if (framePendingShow.load() == 1) {
        cv::imshow(DISPLAY_WINDOW_NAME, canvas);
        framePendingShow.store(0);
    }
    return cv::waitKey(1);
}
