// The compositor: a worker thread that composes every frame (camera image,
// then the five dials) and hands it to the main thread, which shows and
// records it.
#pragma once
#include <atomic>
#include <cstdint>

#include <opencv2/core.hpp>

#include "platform/camera.h"

// Raised by overlayThread on entry; lowered by shutdown, and by the thread
// itself when the camera gives no frame. Tested at the end of each pass.
extern std::atomic<uint8_t> overlayRunning;

// 1 while `canvas` holds a composed frame the main thread has not taken.
// Only the compositor raises it; only the main thread lowers it.
extern std::atomic<uint8_t> frameReady;

// 1 while `overlayImage` holds a composed frame waiting to be shown. The
// window belongs to the main thread, so the compositor asks it to show and
// waits until it has: once frameReady has fallen, the main thread swaps
// `overlayImage` with `canvas`, shows the canvas and lowers this flag.
extern std::atomic<uint8_t> framePendingShow;

// Raised by start-up once the window, the fonts and the canvas exist; the
// compositor touches none of them before.
extern std::atomic<uint8_t> overlayStartGate;

// The camera, or null when none could be opened.
extern Camera *capture;

// The frame handed to the main thread: shown, then recorded.
extern cv::Mat canvas;

// The compositor's own image, composed while the main thread records the
// canvas, then swapped with it at the hand-off.
extern cv::Mat overlayImage;

// Thread routine; the argument is ignored.
void overlayThread(void *argument);
