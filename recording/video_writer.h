// The video file "capture.avi": Motion JPEG in AVI, the canvas's size
// (overlay/canvas.h), colour. Results as in recording/recording.h: 0, or a
// positive errno value.
#pragma once
#include <opencv2/core.hpp>

// Creates the writer on "capture.avi" at `fps` frames per second, replacing
// the file, and writes the file's header to it. A symbolic link in the
// file's place is not followed: ELOOP. Returns 0 on success; otherwise no
// writer is left: EINVAL when fps is not a positive rate, the file's errno
// (EIO when none is known) when it could not be created or written.
int VideoWriter_open(double fps);

// 1 while a writer exists.
int VideoWriter_isOpen(void);

// Appends one canvas-sized BGR frame and hands it to the kernel. Returns 0,
// or the errno value of the disk's refusal (ENOSPC, EDQUOT, EFBIG, EIO),
// EINVAL for a frame of another size or type, EBADF without a writer. A
// frame refused for lack of room leaves nothing of itself in the file, and
// the file keeps the room to be finished; the next write may succeed once
// room has been made. Only a refusal after the room was claimed (an I/O
// error) stops the writer: every later write repeats it.
int VideoWriter_write(const cv::Mat &frame);

// The file's descriptor while a writer exists, else -1; for the disk-sync
// worker, which works on a duplicate of it.
int VideoWriter_fd(void);

// Finishes the file (its index and frame count are written here) and drops
// the writer. Returns 0 (also without a writer), or the errno value of why
// the file could not be finished: its frames can still be recovered by
// copying them into a new file.
int VideoWriter_release(void);
