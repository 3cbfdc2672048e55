// The canvas every frame is composed on, shown and recorded at: the size of
// the hand-off's images, the window and the video.
#pragma once

enum { CANVAS_WIDTH = 640, CANVAS_HEIGHT = 480 };
