// The recording reaches the disk while it is written, not only when it is
// finished: a power loss may cost the last second of video, no more. A kill
// cannot show this (the page cache survives it), so the disk syncs
// themselves are counted: the test binary is linked with fdatasync wrapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/recording.h"
#include "app/recording_sync.h"
#include "platform/clock.h"
#include "platform/threads.h"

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
    return name != nullptr && strcmp(name + 1, RECORDING_FILE_NAME) == 0;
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

TEST(RecordingSync, RecordingIsSyncedAtLeastOnceASecondWhileItGrows)
{
    char dirTemplate[] = "/tmp/dialcam-sync-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dirTemplate), 0);
    int recording = open(RECORDING_FILE_NAME, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(recording, 0);

    recordingSyncs.store(0);
    ASSERT_EQ(Platform_beginThread(recordingSyncThread, 0, nullptr), 1);
    // Four seconds of a growing file, a frame's worth every 100 ms; the
    // worker pushes it twice a second, so four syncs leave room to spare.
    char frame[4096];
    memset(frame, 0x42, sizeof frame);
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(write(recording, frame, sizeof frame), (ssize_t)sizeof frame);
        Platform_sleep(100);
    }
    int synced = recordingSyncs.load();
    recordingSyncRunning.store(0);
    EXPECT_EQ(Platform_waitThreadsEnded(5000), 1);
    EXPECT_GE(synced, 4) << "syncs of " << RECORDING_FILE_NAME << " in four seconds of recording";

    close(recording);
    unlink(RECORDING_FILE_NAME);
    EXPECT_EQ(chdir(previous), 0);
    rmdir(dirTemplate);
}

}  // namespace
