// Camera capture through OpenCV, with video files standing in for cameras.
#include "platform/camera.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include <opencv2/videoio.hpp>

#include "platform/clock.h"
#include "platform/device_names.h"

// Device numbers tried when looking for the first camera.
enum { CAMERA_MAX_INDEX = 64 };

typedef std::chrono::steady_clock CameraClock;

// The queue of a queued stand-in: buffers[head] is the oldest of `count`
// filled buffers. The worker fills only free buffers and the reader takes
// only the head buffer (exchanging it with its own image), so neither
// touches the other's buffer while the lock is not held.
struct CameraQueue {
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    cv::Mat buffers[CAMERA_QUEUE_BUFFERS];
    int head;
    int count;
    int ended;     // the file has no more frames
    int stopping;  // release has asked the worker to end
};

struct Camera {
    cv::VideoCapture capture;
    int isFile;             // a stand-in file or pipe: paced to its nominal rate
    CameraStandInFile file; // which file a stand-in reads
    int queued;             // a stand-in filling a queue on its own clock
    double frameInterval;   // milliseconds between frames of a stand-in
    double nextFrameDue;    // milliseconds since `epoch`
    uint32_t epoch;
    std::atomic<uint32_t> produced;
    std::atomic<uint32_t> dropped;
    CameraQueue queue;
};

static std::atomic<int> standInMode{CAMERA_STANDIN_PACED};

void Camera_setStandInMode(int mode)
{
    standInMode.store(mode == CAMERA_STANDIN_QUEUED ? CAMERA_STANDIN_QUEUED : CAMERA_STANDIN_PACED);
}

// A regular video file, or a named pipe that some process feeds with a
// video stream, stands in for a camera. A pipe whose feeder stops writing
// leaves the read waiting, as a camera whose driver hangs does.
static int Camera_isStandIn(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

static CameraStandInFile Camera_fileOf(const struct stat &info)
{
    return CameraStandInFile{info.st_dev, info.st_ino,
                             (int64_t)info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec};
}

static int Camera_sameFile(const CameraStandInFile &a, const CameraStandInFile &b)
{
    return a.device == b.device && a.inode == b.inode && a.changedNs == b.changedNs;
}

// 1 when `path` is the stand-in file `ended`.
static int Camera_isEndedStandIn(const char *path, const CameraStandInFile *ended)
{
    struct stat info;
    if (ended == nullptr || stat(path, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)))
        return 0;
    return Camera_sameFile(Camera_fileOf(info), *ended);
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

// One frame of the queued stand-in, at its time: decoded into a free
// buffer, or dropped (still taken from the file) when none is free.
static int Camera_produceOne(Camera *camera)
{
    CameraQueue *queue = &camera->queue;
    int slot = -1;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        if (queue->count < CAMERA_QUEUE_BUFFERS)
            slot = (queue->head + queue->count) % CAMERA_QUEUE_BUFFERS;
    }
    int got = slot >= 0 ? camera->capture.read(queue->buffers[slot]) && !queue->buffers[slot].empty()
                        : camera->capture.grab();
    if (!got)
        return 0;
    camera->produced.fetch_add(1);
    if (slot < 0) {
        camera->dropped.fetch_add(1);
        return 1;
    }
    std::lock_guard<std::mutex> held(queue->lock);
    queue->count++;
    queue->changed.notify_all();
    return 1;
}

// The queued stand-in's worker: one frame per interval on the camera's
// clock, whether or not anyone reads, until the file ends or release.
static void Camera_produceFrames(Camera *camera)
{
    CameraQueue *queue = &camera->queue;
    auto interval = std::chrono::duration_cast<CameraClock::duration>(
        std::chrono::duration<double, std::milli>(camera->frameInterval));
    CameraClock::time_point due = CameraClock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> held(queue->lock);
            queue->changed.wait_until(held, due, [queue] { return queue->stopping != 0; });
            if (queue->stopping)
                return;
        }
        int produced = Camera_produceOne(camera);
        if (!produced)
            break;
        // A camera's clock does not wait; a decoder slower than the rate
        // cannot run ahead of it either.
        due += interval;
        if (due < CameraClock::now() - interval)
            due = CameraClock::now();
    }
    std::lock_guard<std::mutex> held(queue->lock);
    queue->ended = 1;
    queue->changed.notify_all();
}

static int Camera_startQueue(Camera *camera)
{
    camera->queue.head = 0;
    camera->queue.count = 0;
    camera->queue.ended = 0;
    camera->queue.stopping = 0;
    camera->queued = 1;
    camera->queue.worker = std::thread(Camera_produceFrames, camera);
    return 1;
}

static int Camera_tryOpen(Camera *camera, const char *path)
{
    camera->isFile = Camera_isStandIn(path);
    struct stat info;
    camera->file = camera->isFile && stat(path, &info) == 0 ? Camera_fileOf(info) : CameraStandInFile{};
    int api = camera->isFile ? cv::CAP_FFMPEG : cv::CAP_V4L2;
    if (!camera->capture.open(path, api))
        return 0;
    if (camera->isFile)
        Camera_setPacing(camera);
    if (camera->isFile && standInMode.load() == CAMERA_STANDIN_QUEUED)
        return Camera_startQueue(camera);
    return 1;
}

Camera *Camera_openFirst(void)
{
    return Camera_openFirstExcept(nullptr);
}

CameraStandInFile Camera_standInFile(const Camera *camera)
{
    return camera->isFile ? camera->file : CameraStandInFile{};
}

Camera *Camera_openFirstExcept(const CameraStandInFile *ended)
{
    Camera *camera = new (std::nothrow) Camera();
    if (camera == nullptr)
        return nullptr;
    char path[4096];
    for (int index = 0; index < CAMERA_MAX_INDEX; index++) {
        if (!Platform_cameraDeviceFile(index, path, sizeof path) || !Camera_exists(path) ||
            Camera_isEndedStandIn(path, ended))
            continue;
        if (Camera_tryOpen(camera, path))
            return camera;
    }
    delete camera;
    return nullptr;
}

Camera *Camera_openChosen(int index, const char *path)
{
    char numbered[4096];
    if (path == nullptr || path[0] == '\0') {
        if (!Platform_cameraDeviceFile(index, numbered, sizeof numbered))
            return nullptr;
        path = numbered;
    }
    if (!Camera_exists(path))
        return nullptr;
    Camera *camera = new (std::nothrow) Camera();
    if (camera == nullptr)
        return nullptr;
    if (Camera_tryOpen(camera, path))
        return camera;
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

// The oldest queued frame, waiting for one while the file goes on.
static int Camera_readQueued(Camera *camera, cv::Mat &frame)
{
    CameraQueue *queue = &camera->queue;
    int slot;
    {
        std::unique_lock<std::mutex> held(queue->lock);
        queue->changed.wait(held, [queue] { return queue->count > 0 || queue->ended || queue->stopping; });
        if (queue->count == 0)
            return 0;
        slot = queue->head;
    }
    // The reader takes the buffer itself and leaves its previous image in
    // the slot, which the worker decodes into once the slot is free again;
    // the frame is not copied.
    cv::swap(queue->buffers[slot], frame);
    std::lock_guard<std::mutex> held(queue->lock);
    queue->head = (queue->head + 1) % CAMERA_QUEUE_BUFFERS;
    queue->count--;
    return 1;
}

int Camera_read(Camera *camera, cv::Mat &frame)
{
    if (camera->queued)
        return Camera_readQueued(camera, frame);
    if (camera->isFile)
        Camera_waitForFrameDue(camera);
    if (!camera->capture.read(frame))
        return 0;
    if (camera->isFile && !frame.empty())
        camera->produced.fetch_add(1);
    return !frame.empty();
}

CameraCounts Camera_counts(Camera *camera)
{
    return CameraCounts{camera->produced.load(), camera->dropped.load()};
}

static void Camera_stopQueue(Camera *camera)
{
    {
        std::lock_guard<std::mutex> held(camera->queue.lock);
        camera->queue.stopping = 1;
        camera->queue.changed.notify_all();
    }
    camera->queue.worker.join();
    fprintf(stderr, "stand-in camera: %u of %u frames dropped, all %d buffers full\n", camera->dropped.load(),
            camera->produced.load(), CAMERA_QUEUE_BUFFERS);
}

void Camera_release(Camera *camera)
{
    if (camera == nullptr)
        return;
    if (camera->queued)
        Camera_stopQueue(camera);
    camera->capture.release();
    delete camera;
}
