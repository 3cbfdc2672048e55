// The hand-off's two images and its flags; see handoff.h for the states.
#include "overlay/handoff.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

// The flags are read without a lock; the lock and the condition only carry
// the wake-ups, so that a waiting side goes on the moment the other changes
// a flag instead of at its next millisecond test. A flag is stored before
// the wake-up takes the lock, and a waiter tests it under the lock, so no
// wake-up is lost between its test and its sleep.
static std::mutex wakeMutex;
static std::condition_variable flagChanged;

static void Handoff_wakeWaiters(void)
{
    std::lock_guard<std::mutex> lock(wakeMutex);
    flagChanged.notify_all();
}

// Something for the main thread to do: a frame to take or to record.
static bool Handoff_mainHasWork(void)
{
    return frameReady.load() == 1 || framePendingShow.load() == 1 || handoffStopped.load() == 1;
}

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
    Handoff_wakeWaiters();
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
    Handoff_wakeWaiters();
    {
        std::unique_lock<std::mutex> lock(wakeMutex);
        flagChanged.wait(lock, [] { return framePendingShow.load() == 0 || handoffStopped.load() == 1; });
    }
    if (handoffStopped.load() == 1)
        return 0;
    frameReady.store(1);
    Handoff_wakeWaiters();
    return 1;
}

int Handoff_takePending(void)
{
    if (framePendingShow.load() == 0 || frameReady.load() == 1)
        return 0;
    cv::swap(canvas, overlayImage);
    std::swap(canvasTelemetry, overlayTelemetry);
    framePendingShow.store(0);
    Handoff_wakeWaiters();
    return 1;
}

void Handoff_waitForMainWork(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    flagChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), Handoff_mainHasWork);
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
