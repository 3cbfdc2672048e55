// Camera capture through OpenCV, with video files standing in for cameras.
#include "platform/camera.h"

#include <sys/stat.h>

#include <new>

#include <opencv2/videoio.hpp>

#include "platform/clock.h"
#include "platform/device_names.h"

// Device numbers tried when looking for the first camera.
enum { CAMERA_MAX_INDEX = 64 };

struct Camera {
    cv::VideoCapture capture;
    int isFile;             // a stand-in file or pipe: paced to its nominal rate
    double frameInterval;   // milliseconds between frames of a stand-in
    double nextFrameDue;    // milliseconds since `epoch`
    uint32_t epoch;
};

// A regular video file, or a named pipe that some process feeds with a
// video stream, stands in for a camera. A pipe whose feeder stops writing
// leaves the read waiting, as a camera whose driver hangs does.
static int Camera_isStandIn(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

static int Camera_exists(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

// A camera delivers frames at its own pace; a file would deliver them as
// fast as they decode. Remember the file's nominal rate to pace it.
static void Camera_setPacing(Camera *camera)
{
    double fps = camera->capture.get(cv::CAP_PROP_FPS);
    if (!(fps > 0.0 && fps <= 10000.0))
        fps = 30.0;
    camera->frameInterval = 1000.0 / fps;
    camera->nextFrameDue = 0.0;
    camera->epoch = Platform_tickCount();
}

static int Camera_tryOpen(Camera *camera, const char *path)
{
    camera->isFile = Camera_isStandIn(path);
    int api = camera->isFile ? cv::CAP_FFMPEG : cv::CAP_V4L2;
    if (!camera->capture.open(path, api))
        return 0;
    if (camera->isFile)
        Camera_setPacing(camera);
    return 1;
}

Camera *Camera_openFirst(void)
{
    Camera *camera = new (std::nothrow) Camera();
    if (camera == nullptr)
        return nullptr;
    char path[4096];
    for (int index = 0; index < CAMERA_MAX_INDEX; index++) {
        if (!Platform_cameraDeviceFile(index, path, sizeof path) || !Camera_exists(path))
            continue;
        if (Camera_tryOpen(camera, path))
            return camera;
    }
    delete camera;
    return nullptr;
}

// Sleeps until the stand-in's next frame is due. A reader that falls behind
// is not made to catch up with a burst: it gets frames at most at the rate.
static void Camera_waitForFrameDue(Camera *camera)
{
    double now = (double)(uint32_t)(Platform_tickCount() - camera->epoch);
    if (camera->nextFrameDue > now)
        Platform_sleep((uint32_t)(camera->nextFrameDue - now + 0.5));
    else
        camera->nextFrameDue = now;
    camera->nextFrameDue += camera->frameInterval;
}

int Camera_read(Camera *camera, cv::Mat &frame)
{
    if (camera->isFile)
        Camera_waitForFrameDue(camera);
    if (!camera->capture.read(frame))
        return 0;
    return !frame.empty();
}

void Camera_release(Camera *camera)
{
    if (camera == nullptr)
        return;
    camera->capture.release();
    delete camera;
}
