// Window, showing and key polling through OpenCV's HighGUI.
#include "app/display.h"

#include <cstdlib>

#include <opencv2/highgui.hpp>

#include "overlay/compositor.h"

int Display_available(void)
{
    // Qt picks its platform from QT_QPA_PLATFORM (for instance linuxfb on a
    // car computer without a desktop); otherwise it needs an X server.
    const char *platform = getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0')
        return 1;
    const char *display = getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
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
