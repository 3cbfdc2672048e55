// Window, showing and key polling through OpenCV's HighGUI.
#include "app/display.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <opencv2/highgui.hpp>

#include "app/display_loss.h"
#include "overlay/canvas.h"

// The check's connection to the X server, held until the window exists.
// An X server whose last client leaves resets itself, and a connection made
// during the reset fails, which the window toolkit answers by aborting the
// process. Were the check to hang up at once, the toolkit's own connection
// could fall into the reset it caused (dialcam alone on a bare X server).
static xcb_connection_t *checkConnection = nullptr;

static void Display_releaseCheckConnection(void)
{
    if (checkConnection != nullptr)
        xcb_disconnect(checkConnection);
    checkConnection = nullptr;
}

// Connects to the X server the window toolkit would use.
static int Display_xServerReachable(void)
{
    Display_releaseCheckConnection();
    checkConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(checkConnection) == 0)
        return 1;
    Display_releaseCheckConnection();
    return 0;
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

int displayFullscreen = 0;

// Fullscreen is a request to the window manager; a bare X server (a kiosk
// without one) ignores it, so the window is also sized to the screen.
static void Display_fillScreen(void)
{
    cv::setWindowProperty(DISPLAY_WINDOW_NAME, cv::WND_PROP_FULLSCREEN, cv::WINDOW_FULLSCREEN);
    if (checkConnection == nullptr)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(checkConnection)).data;
    if (screen == nullptr)
        return;
    cv::moveWindow(DISPLAY_WINDOW_NAME, 0, 0);
    cv::resizeWindow(DISPLAY_WINDOW_NAME, screen->width_in_pixels, screen->height_in_pixels);
}

// The picture alone: without the toolkit's toolbar and status bar, which
// would make the window wider and taller than the picture and cut off the
// last dial on a small car display.
void Display_createWindow(void)
{
    if (displayFullscreen) {
        cv::namedWindow(DISPLAY_WINDOW_NAME, cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL);
        Display_fillScreen();
    } else {
        cv::namedWindow(DISPLAY_WINDOW_NAME, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::resizeWindow(DISPLAY_WINDOW_NAME, CANVAS_WIDTH, CANVAS_HEIGHT);
    }
    // The toolkit is connected now; the check's connection can go.
    Display_releaseCheckConnection();
}

void Display_destroyWindow(void)
{
    cv::destroyWindow(DISPLAY_WINDOW_NAME);
}

void Display_show(const cv::Mat &frame)
{
    DisplayLoss_check();
    cv::imshow(DISPLAY_WINDOW_NAME, frame);
}

int Display_pollKey(void)
{
    DisplayLoss_check();
    return cv::waitKey(1);
}
