// The camera: the first video device that opens. A regular video file or a
// named pipe carrying a video stream in the device folder stands in for a
// camera (the testbed's cameras) and delivers its frames at its nominal
// rate, as a camera would.
#pragma once
#include <opencv2/core.hpp>

struct Camera;

// Opens the first of ROOT/video0, ROOT/video1, ... that opens; null when
// none does.
Camera *Camera_openFirst(void);

// The next frame into `frame`; 1 on success, 0 when no frame comes (the
// camera was unplugged, or a stand-in file has ended).
int Camera_read(Camera *camera, cv::Mat &frame);

void Camera_release(Camera *camera);
