// One pass: take the newest camera frame, draw the dials over it, hand it to
// the main thread once it has taken the previous frame.
#include "overlay/compositor.h"

#include <opencv2/imgproc.hpp>

#include "overlay/dial_layout.h"
#include "overlay/handoff.h"
#include "platform/clock.h"

std::atomic<uint8_t> overlayRunning{0};
Camera *capture = nullptr;
CompositorCalls compositorCalls = {Camera_read, Overlay_drawDialsFrom};

static cv::Mat cameraFrame;  // reused: grabbing allocates only on a size change

// Scales the newest camera frame into the image to compose. Returns 0 when
// the camera gave no frame. Without a camera the image starts from the
// frame handed over last, so that each pass draws over what the earlier
// ones left.
static int Overlay_takeCameraFrame(cv::Mat &image)
{
    if (capture == nullptr) {
        Handoff_lastFrame().copyTo(image);
        return 1;
    }
    if (!compositorCalls.cameraRead(capture, cameraFrame))
        return 0;
    cv::resize(cameraFrame, image, image.size(), 0, 0, cv::INTER_LINEAR);
    return 1;
}

void overlayThread(void *argument)
{
    (void)argument;
    overlayRunning.store(1);
    if (!Handoff_waitUntilOpen())
        return;
    do {
        cv::Mat &image = Handoff_composeImage();
        FrameTelemetry &telemetry = Handoff_composeTelemetry();
        if (!Overlay_takeCameraFrame(image)) {
            overlayRunning.store(0);
            return;
        }
        // One snapshot per pass: the dials are drawn from it and it goes
        // with the frame, to be recorded beside it.
        telemetry.cameraTick = Platform_tickCount();
        Telemetry_takeSnapshot(&telemetry.readings);
        compositorCalls.drawDials(image, telemetry.readings);
        if (!Handoff_handOver())
            return;
    } while (overlayRunning.load() == 1);
}
