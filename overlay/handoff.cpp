// The hand-off's two images and its flags; see handoff.h for the states.
#include "overlay/handoff.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "overlay/canvas.h"
#include "platform/clock.h"

// The frame handed to the main thread: shown, then recorded.
static cv::Mat canvas;
// The compositor's own image, composed while the main thread records the
// canvas, then swapped with it.
static cv::Mat overlayImage;
// The records that go with the two images, swapped with them.
static FrameTelemetry canvasTelemetry;
static FrameTelemetry overlayTelemetry;

static std::atomic<uint8_t> handoffOpen{0};    // raised by start-up
static std::atomic<uint8_t> handoffStopped{0}; // raised by shutdown
static std::atomic<uint8_t> framePendingShow{0};
static std::atomic<uint8_t> frameReady{0};

void Handoff_open(void)
{
    canvas = cv::Mat::zeros(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3);
    overlayImage = cv::Mat::zeros(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3);
    handoffOpen.store(1);
}

void Handoff_releaseImages(void)
{
    canvas.release();
    overlayImage.release();
}

void Handoff_stop(void)
{
    handoffStopped.store(1);
}

void Handoff_reset(void)
{
    Handoff_releaseImages();
    handoffOpen.store(0);
    handoffStopped.store(0);
    framePendingShow.store(0);
    frameReady.store(0);
    canvasTelemetry = FrameTelemetry();
    overlayTelemetry = FrameTelemetry();
}

int Handoff_waitUntilOpen(void)
{
    while (handoffOpen.load() == 0) {
        if (handoffStopped.load() == 1)
            return 0;
        Platform_sleep(1);
    }
    return handoffStopped.load() == 0;
}

cv::Mat &Handoff_composeImage(void)
{
    return overlayImage;
}

FrameTelemetry &Handoff_composeTelemetry(void)
{
    return overlayTelemetry;
}

int Handoff_handOver(void)
{
    framePendingShow.store(1);
    while (framePendingShow.load() == 1 && handoffStopped.load() == 0)
        Platform_sleep(1);
    if (handoffStopped.load() == 1)
        return 0;
    frameReady.store(1);
    return 1;
}

int Handoff_showPending(void (*show)(const cv::Mat &frame))
{
    if (framePendingShow.load() == 0 || frameReady.load() == 1)
        return 0;
    cv::swap(canvas, overlayImage);
    std::swap(canvasTelemetry, overlayTelemetry);
    show(canvas);
    framePendingShow.store(0);
    return 1;
}

int Handoff_frameReady(void)
{
    return frameReady.load() == 1;
}

const cv::Mat &Handoff_frame(void)
{
    return canvas;
}

const FrameTelemetry &Handoff_frameTelemetry(void)
{
    return canvasTelemetry;
}

void Handoff_takeFrame(void)
{
    frameReady.store(0);
}
