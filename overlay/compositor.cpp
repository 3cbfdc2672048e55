// One pass: take the newest camera frame, draw the dials over it, wait until
// the main thread has taken the previous frame, hand this one over.
#include "overlay/compositor.h"

#include <opencv2/imgproc.hpp>

#include "overlay/dial_layout.h"
#include "platform/clock.h"

std::atomic<uint8_t> overlayRunning{0};
std::atomic<uint8_t> frameReady{0};
std::atomic<uint8_t> framePendingShow{0};
std::atomic<uint8_t> overlayStartGate{0};
Camera *capture = nullptr;
cv::Mat canvas;
cv::Mat overlayImage;

static cv::Mat cameraFrame;  // reused: grabbing allocates only on a size change

// Waits while `flag` equals 1, testing once a millisecond. Shutdown lowers
// overlayRunning to release a wait that the main thread will never end.
static void Overlay_waitWhileRaised(std::atomic<uint8_t> &flag)
{
    while (flag.load() == 1 && overlayRunning.load() == 1)
        Platform_sleep(1);
}

static int Overlay_waitForStartGate(void)
{
    while (overlayStartGate.load() == 0) {
        if (overlayRunning.load() != 1)
            return 0;
        Platform_sleep(1);
    }
    return 1;
}

// Step 1: scale the newest camera frame into the image. Returns 0 when the
// camera gave no frame. Without a camera the image starts from the frame
// handed over last (the canvas, which the main thread only reads while this
// thread composes), so that each pass draws over what the earlier ones left.
static int Overlay_takeCameraFrame(void)
{
    if (capture == nullptr) {
        canvas.copyTo(overlayImage);
        return 1;
    }
    if (!Camera_read(capture, cameraFrame))
        return 0;
    cv::resize(cameraFrame, overlayImage, overlayImage.size(), 0, 0, cv::INTER_LINEAR);
    return 1;
}

// Steps 3 to 5. The composed frame waits in overlayImage for the main
// thread, which owns the window: as soon as the slot is free (frameReady
// has fallen) it swaps overlayImage with the canvas and shows it. So the
// frame is shown the moment the slot frees, without a copy and without
// waiting for this thread's next millisecond test; this thread then raises
// frameReady. Returns 0 when shutdown released the wait.
static int Overlay_handOver(void)
{
    framePendingShow.store(1);
    Overlay_waitWhileRaised(framePendingShow);
    if (overlayRunning.load() != 1)
        return 0;
    frameReady.store(1);
    return 1;
}

void overlayThread(void *argument)
{
    (void)argument;
    overlayRunning.store(1);
    if (!Overlay_waitForStartGate())
        return;
    do {
        if (!Overlay_takeCameraFrame()) {
            overlayRunning.store(0);
            return;
        }
        Overlay_drawDials(overlayImage);
        if (!Overlay_handOver())
            return;
    } while (overlayRunning.load() == 1);
}
