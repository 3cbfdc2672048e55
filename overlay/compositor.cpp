// One pass: take the newest camera frame, draw the dials over it, hand it to
// the main thread once it has taken the previous frame. A camera that stops
// delivering is reported once, released and opened again about once a
// second; meanwhile the dials go on over black.
#include "overlay/compositor.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "overlay/dial_layout.h"
#include "overlay/handoff.h"
#include "overlay/lap_box.h"
#include "platform/clock.h"

std::atomic<uint8_t> overlayRunning{0};
Camera *capture = nullptr;
CompositorCalls compositorCalls = {Camera_read, Overlay_drawDialsFrom, Camera_openFirstExcept};

// The camera's frame; its buffer changes places with the compose image's
// when the sizes agree, so grabbing allocates only on a size change.
static cv::Mat cameraFrame;

// The compositor's own state while its camera is away.
struct CameraLoss {
    int lost;                   // the camera stopped delivering and is not back yet
    CameraStandInFile ended;    // the stand-in file that played to its end
    uint32_t lastTryTick;       // when the camera was last looked for
};
static CameraLoss cameraLoss = {0, {}, 0};

// The camera stopped delivering (unplugged, or its stand-in file ended):
// said once, and the device let go so that it can be opened again.
static void Overlay_loseCamera(void)
{
    printf("ERROR: Lost the camera, reconnecting\n");
    fflush(stdout);
    cameraLoss.lost = 1;
    cameraLoss.ended = Camera_standInFile(capture);
    cameraLoss.lastTryTick = Platform_tickCount();
    Camera_release(capture);
    capture = nullptr;
}

// About once a second, looks for the camera again.
static void Overlay_retryCamera(void)
{
    if (Platform_tickCount() - cameraLoss.lastTryTick < OVERLAY_CAMERA_RETRY_MS)
        return;
    cameraLoss.lastTryTick = Platform_tickCount();
    capture = compositorCalls.openCamera(&cameraLoss.ended);
    if (capture != nullptr)
        cameraLoss.lost = 0;
}

// Puts the newest camera frame into the image to compose: a frame of the
// canvas size as it is, by exchanging the two images' buffers (the camera
// then decodes its next frame into the buffer the compose image gave up,
// which nothing else holds); any other size scaled into it. Returns 1 when
// the image is a camera frame; otherwise it is black, so that each pass's
// dials are drawn afresh and never over the earlier ones.
static int Overlay_takeCameraFrame(cv::Mat &image)
{
    if (cameraLoss.lost)
        Overlay_retryCamera();
    if (capture != nullptr) {
        if (compositorCalls.cameraRead(capture, cameraFrame)) {
            if (cameraFrame.size() == image.size() && cameraFrame.type() == image.type() &&
                cameraFrame.isContinuous() == image.isContinuous())
                cv::swap(cameraFrame, image);
            else
                cv::resize(cameraFrame, image, image.size(), 0, 0, cv::INTER_LINEAR);
            return 1;
        }
        Overlay_loseCamera();
    }
    image.setTo(cv::Scalar::all(0));
    return 0;
}

// Without a camera image, passes come at a steady pace that keeps the dials
// moving without keeping a processor core busy: while a lost camera is away,
// and, about as often as the window shows a frame, without a camera from the
// start.
static void Overlay_paceWithoutCamera(uint32_t passBeganTick)
{
    if (capture != nullptr)
        return;
    uint32_t pass = cameraLoss.lost ? OVERLAY_LOST_CAMERA_PASS_MS : OVERLAY_NO_CAMERA_PASS_MS;
    uint32_t spent = Platform_tickCount() - passBeganTick;
    if (spent < pass)
        Platform_sleep(pass - spent);
}

void overlayThread(void *argument)
{
    (void)argument;
    overlayRunning.store(1);
    cameraLoss = CameraLoss{0, {}, 0};
    if (!Handoff_waitUntilOpen())
        return;
    do {
        uint32_t passBeganTick = Platform_tickCount();
        cv::Mat &image = Handoff_composeImage();
        FrameTelemetry &telemetry = Handoff_composeTelemetry();
        telemetry.fromCamera = (uint8_t)Overlay_takeCameraFrame(image);
        // One snapshot per pass: the dials are drawn from it and it goes
        // with the frame, to be recorded beside it.
        telemetry.cameraTick = Platform_tickCount();
        Telemetry_takeSnapshot(&telemetry.readings);
        Gps_takeSnapshot(&telemetry.gps);
        compositorCalls.drawDials(image, telemetry.readings);
        Overlay_drawLapBox(image, telemetry.gps);
        Overlay_paceWithoutCamera(passBeganTick);
        if (!Handoff_handOver())
            return;
    } while (overlayRunning.load() == 1);
}
