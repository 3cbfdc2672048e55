// A stand-in camera whose frames carry their number, and reading the number
// back from recorded frames and from screenshots of the window: for
// reasoning about which frames were written before a given moment.
#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tests/support/rig.h"

// An ffmpeg lavfi source for Rig_makeCamera: frame N is grey, its left half
// at level 24 + 13 * (N mod 16), its right half at level
// 24 + 13 * ((N / 16) mod 16). Flat areas pass resizing and JPEG nearly
// unchanged, so N mod 256 reads back from any recorded or shown frame.
extern const char *const NUMBERED_CAMERA;

enum { FRAME_NUMBER_PERIOD = 256 };

// N mod 256 of the camera frame shown in a 640 x 480 image; -1 when the
// image carries no number.
int NumberedFrames_number(const cv::Mat &image);

// The numbers of the frames that decode from a video file, in order.
std::vector<int> NumberedFrames_inFile(const std::string &path);

// The number of the last frame written by now, from what the window
// shows; -1 when the window shows no numbered frame. The window shows a
// frame only once the frame before it has been written.
int NumberedFrames_lastWritten(Rig *rig);
