// The compositor: a worker thread that composes every frame (camera image,
// then the five dials) and hands it to the main thread through the frame
// hand-off (overlay/handoff.h), which shows and records it.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/camera.h"

// Raised by overlayThread on entry; lowered by shutdown, and by the thread
// itself when the camera gives no frame. Tested at the end of each pass.
extern std::atomic<uint8_t> overlayRunning;

// The camera, or null when none could be opened.
extern Camera *capture;

// Thread routine; the argument is ignored.
void overlayThread(void *argument);
