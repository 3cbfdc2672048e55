// The video file "capture.avi": MJPG, 640 by 480, colour.
#pragma once
#include <opencv2/core.hpp>

#define RECORDING_FILE_NAME "capture.avi"

// Creates the writer on "capture.avi" at `fps` frames per second, replacing
// the file. Returns 1 on success; 0 leaves no writer.
int Recording_open(double fps);

// 1 while a writer exists.
int Recording_isOpen(void);

// Appends one frame; nothing happens without a writer.
void Recording_write(const cv::Mat &frame);

// Finishes the file (its index is written here) and drops the writer.
void Recording_release(void);
