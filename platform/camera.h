// The camera: the first video device that opens. A regular video file or a
// named pipe carrying a video stream in the device folder stands in for a
// camera (the testbed's cameras) and delivers its frames at its nominal
// rate, as a camera would, in one of two ways:
//  - paced (the default): each read waits for the next frame's time and
//    decodes it; a reader that falls behind gets the following frame of
//    the file, never a burst to catch up, and nothing is dropped;
//  - queued, as a V4L2 device with OpenCV's four buffers: a worker decodes
//    the frames on the camera's own clock into a queue of four; when all
//    four are full the new frame is dropped and counted; reads take the
//    oldest queued frame.
//
// A stand-in file that has played to its end is a camera unplugged; another
// file put in its place is a camera plugged in again.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include <opencv2/core.hpp>

struct Camera;

enum CameraStandInMode { CAMERA_STANDIN_PACED = 0, CAMERA_STANDIN_QUEUED = 1 };
enum { CAMERA_QUEUE_BUFFERS = 4 };

// How stand-in files deliver frames; takes effect at the next open.
void Camera_setStandInMode(int mode);

// Opens the first of ROOT/video0, ROOT/video1, ... that opens; null when
// none does.
Camera *Camera_openFirst(void);

// Which file a stand-in reads: the file's device, inode and time of last
// change. All zero for a real camera.
struct CameraStandInFile {
    dev_t device;
    ino_t inode;
    int64_t changedNs;
};
CameraStandInFile Camera_standInFile(const Camera *camera);

// As Camera_openFirst, but passes over the stand-in file `ended`, one that
// has played to its end: opening it again would replay it. Real cameras are
// never passed over.
Camera *Camera_openFirstExcept(const CameraStandInFile *ended);

// Opens the one camera chosen: ROOT/video<index> when path is empty, else
// the device or stand-in file at path; null when it does not open.
Camera *Camera_openChosen(int index, const char *path);

// The next frame into `frame`; 1 on success, 0 when no frame comes (the
// camera was unplugged, or a stand-in file has ended and its queue is
// empty).
int Camera_read(Camera *camera, cv::Mat &frame);

// Frames a stand-in has delivered so far on its clock (read, or queued
// and waiting), and those of them it dropped because all buffers were
// full. Both stay 0 for a real camera.
struct CameraCounts {
    uint32_t produced;
    uint32_t dropped;
};
CameraCounts Camera_counts(Camera *camera);

// Stops a queued stand-in's worker, says on standard error how many frames
// it dropped, and closes the device.
void Camera_release(Camera *camera);
