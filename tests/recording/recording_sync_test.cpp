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
#include "recording/recording.h"
#include "recording/file_names.h"
#include "recording/recording_sync.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "tests/support/process.h"
#include "tests/support/working_folder.h"

namespace {

std::atomic<int> videoSyncs{0};
std::atomic<int> csvSyncs{0};

// The name of the file behind `fd`, "" when unknown.
std::string NameOf(int fd)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return "";
    path[length] = '\0';
    const char *name = strrchr(path, '/');
    return name != nullptr ? name + 1 : "";
}

}  // namespace

extern "C" int __real_fdatasync(int fd);

extern "C" int __wrap_fdatasync(int fd)
{
    std::string name = NameOf(fd);
    if (name == RECORDING_VIDEO_FILE_NAME)
        videoSyncs++;
    else if (name == RECORDING_CSV_FILE_NAME)
        csvSyncs++;
    return __real_fdatasync(fd);
}

namespace {

using RecordingSync = InWorkingFolder;

TEST_F(RecordingSync, RecordingIsSyncedAtLeastOnceASecondWhileItGrows)
{
    recordingStartTick = 0;
    ASSERT_EQ(Recording_open(10.0), 0);

    videoSyncs.store(0);
    csvSyncs.store(0);
    ASSERT_EQ(Platform_beginThread(recordingSyncThread, 0, nullptr), 1);
    // Four seconds of recording at ten frames a second; the worker pushes
    // both files twice a second, so four syncs of each leave room to spare.
    cv::Mat frame(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3, cv::Scalar(40, 90, 160));
    for (int i = 0; i < 40; i++) {
        FrameTelemetry telemetry;
        telemetry.cameraTick = 100 * (uint32_t)i;
        EXPECT_EQ(Recording_write(frame, telemetry), 0);
        Platform_sleep(100);
    }
    int videoSynced = videoSyncs.load();
    int csvSynced = csvSyncs.load();
    recordingSyncRunning.store(0);
    EXPECT_EQ(Platform_waitThreadsEnded(5000), 1);
    EXPECT_GE(videoSynced, 4) << "syncs of " << RECORDING_VIDEO_FILE_NAME << " in four seconds of recording";
    EXPECT_GE(csvSynced, 4) << "syncs of " << RECORDING_CSV_FILE_NAME << " in four seconds of recording";

    EXPECT_EQ(Recording_finish(), 0);
}

// The recording's folder is removed while it is written: the worker finds
// its files without a name and says which, for this recording only.
TEST_F(RecordingSync, RemovedRecordingIsNoticed)
{
    ASSERT_EQ(Recording_open(10.0), 0);
    ASSERT_EQ(Platform_beginThread(recordingSyncThread, 0, nullptr), 1);
    EXPECT_EQ(Recording_removedFile(), nullptr);
    ASSERT_EQ(unlink(RECORDING_VIDEO_FILE_NAME), 0);
    ASSERT_EQ(unlink(RECORDING_CSV_FILE_NAME), 0);
    const char *removed = nullptr;
    for (int waited = 0; waited < 3000 && removed == nullptr; waited += 50) {
        Platform_sleep(50);
        removed = Recording_removedFile();
    }
    recordingSyncRunning.store(0);
    EXPECT_EQ(Platform_waitThreadsEnded(5000), 1);
    ASSERT_NE(removed, nullptr) << "not noticed within 3 s";
    EXPECT_STREQ(removed, RECORDING_VIDEO_FILE_NAME);
    Recording_finish();
    EXPECT_EQ(Recording_removedFile(), nullptr) << "a finished recording is no longer followed";
}

}  // namespace
