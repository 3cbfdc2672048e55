// The video file "capture.avi": Motion JPEG in AVI, 640 by 480, colour.
#pragma once
#include <opencv2/core.hpp>

#define RECORDING_FILE_NAME "capture.avi"

enum { RECORDING_WIDTH = 640, RECORDING_HEIGHT = 480 };

// Creates the writer on "capture.avi" at `fps` frames per second, replacing
// the file, and writes the file's header to it. Returns 1 on success; 0
// leaves no writer (the file could not be created or written, or fps is
// not a positive rate).
int Recording_open(double fps);

// 1 while a writer exists.
int Recording_isOpen(void);

// Appends one 640 by 480 BGR frame and hands it to the kernel. Returns 0,
// or a negative errno value: -ENOSPC or -EIO when the disk refused,
// -EINVAL for a frame of another size or type, -EBADF without a writer.
// After a refusal the writer stays open and every later write repeats the
// first error; the frames already written stay readable.
int Recording_write(const cv::Mat &frame);

// Finishes the file (its index and frame count are written here) and drops
// the writer. Returns 0 (also without a writer), or a negative errno value
// when the file could not be finished: its frames can still be recovered
// by copying them into a new file.
int Recording_release(void);
