// The recording reaches the disk while it is written, not only when it is
// finished: a power loss may cost the last second of video, no more. A kill
// cannot show this (the page cache survives it), so the disk syncs
// themselves are counted: the test binary is linked with fdatasync wrapped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/canvas.h"
#include "recording/video_writer.h"
#include "recording/file_names.h"
#include "recording/recording_sync.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "tests/support/process.h"
#include "tests/support/working_folder.h"

namespace {

std::atomic<int> recordingSyncs{0};

bool NamesTheRecording(int fd)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    const char *name = strrchr(path, '/');
    return name != nullptr && strcmp(name + 1, RECORDING_VIDEO_FILE_NAME) == 0;
}

}  // namespace

extern "C" int __real_fdatasync(int fd);

extern "C" int __wrap_fdatasync(int fd)
{
    if (NamesTheRecording(fd))
        recordingSyncs++;
    return __real_fdatasync(fd);
}

namespace {

using RecordingSync = InWorkingFolder;

TEST_F(RecordingSync, RecordingIsSyncedAtLeastOnceASecondWhileItGrows)
{
    ASSERT_EQ(VideoWriter_open(10.0), 0);

    recordingSyncs.store(0);
    ASSERT_EQ(Platform_beginThread(recordingSyncThread, 0, nullptr), 1);
    // Four seconds of recording at ten frames a second; the worker pushes
    // the file twice a second, so four syncs leave room to spare.
    cv::Mat frame(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3, cv::Scalar(40, 90, 160));
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(VideoWriter_write(frame), 0);
        Platform_sleep(100);
    }
    int synced = recordingSyncs.load();
    recordingSyncRunning.store(0);
    EXPECT_EQ(Platform_waitThreadsEnded(5000), 1);
    EXPECT_GE(synced, 4) << "syncs of " << RECORDING_VIDEO_FILE_NAME << " in four seconds of recording";

    EXPECT_EQ(VideoWriter_release(), 0);
}

}  // namespace
