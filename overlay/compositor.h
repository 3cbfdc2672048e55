// The overlay module: what every frame looks like. It owns the canvas size
// (overlay/canvas.h), the dials and their row (overlay/dial_gauge.h,
// overlay/dial_layout.h), the frame hand-off to the main thread
// (overlay/handoff.h) and the compositor, a worker thread that composes
// every frame (camera image, then the dials, and with a GPS the lap box of
// overlay/lap_box.h) and hands it over to be shown and recorded. The compositor also owns the camera while it runs: it
// reports a camera that stops delivering ("ERROR: Lost the camera,
// reconnecting"), draws the dials over black meanwhile and opens the camera
// again once it is back; each frame says whether its picture came from the
// camera, by which the frame loop ends and begins recordings. The worker table (app/workers.h) starts and stops the
// compositor; the frame loop takes its frames from the hand-off.
#pragma once
#include <atomic>
#include <cstdint>

#include <opencv2/core.hpp>

#include "platform/camera.h"
#include "telemetry/snapshot.h"

// Raised by overlayThread on entry; lowered by shutdown. Tested at the end
// of each pass.
extern std::atomic<uint8_t> overlayRunning;

// The camera, or null when none could be opened (or while a lost one is
// away). Set by start-up; the compositor replaces it while it runs.
extern Camera *capture;

// How often a lost camera is looked for, and the pace of passes meanwhile;
// the pace of passes without a camera from the start.
enum { OVERLAY_CAMERA_RETRY_MS = 1000, OVERLAY_LOST_CAMERA_PASS_MS = 100, OVERLAY_NO_CAMERA_PASS_MS = 12 };

// The calls a pass makes for its camera image and its dials: Camera_read
// and Overlay_drawDialsFrom in the program. A seam for the bench, which
// puts its instruments around them; a rename of either breaks its build.
struct CompositorCalls {
    int (*cameraRead)(Camera *camera, cv::Mat &frame);
    void (*drawDials)(cv::Mat &canvas, const TelemetrySnapshot &readings);
    // Camera_openFirstExcept: looks for a lost camera again.
    Camera *(*openCamera)(const CameraStandInFile *ended);
};
extern CompositorCalls compositorCalls;

// Thread routine; the argument is ignored.
void overlayThread(void *argument);
