// The disk-sync worker.
#include "recording/recording_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "recording/file_names.h"
#include "recording/recording_files.h"
#include "platform/clock.h"

// Half the promised second, so that a slow push still keeps the promise.
enum { SYNC_INTERVAL_MS = 500, SYNC_STOP_CHECK_MS = 10 };
// The free space is looked at about once a minute.
enum { SYNCS_PER_RESERVE_CHECK = 60000 / SYNC_INTERVAL_MS };

std::atomic<uint8_t> recordingSyncRunning{0};
static std::atomic<int> lastResult{0};

// The files followed: duplicates of the writers' descriptors, handed over
// by the main thread as the recording is opened and finished. The worker
// syncs through them rather than by name: a name may meanwhile be a link or
// another file, and a removed file is only seen through its descriptor.
static std::mutex followedLock;
static int followedVideo = -1;
static int followedCsv = -1;
static uint32_t followedGeneration = 0;  // counts hand-overs
static std::atomic<uint32_t> removedGeneration{0};  // the recording found removed
static std::atomic<const char *> removedName{nullptr};

void RecordingSync_follow(int videoFd, int csvFd)
{
    int video = videoFd >= 0 ? fcntl(videoFd, F_DUPFD_CLOEXEC, 3) : -1;
    int csv = csvFd >= 0 ? fcntl(csvFd, F_DUPFD_CLOEXEC, 3) : -1;
    std::lock_guard<std::mutex> hold(followedLock);
    if (followedVideo >= 0)
        close(followedVideo);
    if (followedCsv >= 0)
        close(followedCsv);
    followedVideo = video;
    followedCsv = csv;
    followedGeneration++;
}

const char *RecordingSync_removedFile(void)
{
    std::lock_guard<std::mutex> hold(followedLock);
    if (removedGeneration.load() != followedGeneration)
        return nullptr;
    return removedName.load();
}

// Syncs one file; 0, or the errno value of the refusal. *removed is raised
// when the file has no name left in any folder.
static int RecordingSync_file(int fd, int *removed)
{
    if (fd < 0)
        return 0;
    int result = fdatasync(fd) == 0 ? 0 : errno;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_nlink == 0)
        *removed = 1;
    return result;
}

// One push of "capture.avi" and "capture.csv" to the disk; 0, or the errno
// value of the first file refused.
static int RecordingSync_once(void)
{
    int video = -1, csv = -1;
    uint32_t generation;
    {
        std::lock_guard<std::mutex> hold(followedLock);
        if (followedVideo >= 0)
            video = fcntl(followedVideo, F_DUPFD_CLOEXEC, 3);
        if (followedCsv >= 0)
            csv = fcntl(followedCsv, F_DUPFD_CLOEXEC, 3);
        generation = followedGeneration;
    }
    int videoRemoved = 0, csvRemoved = 0;
    int videoResult = RecordingSync_file(video, &videoRemoved);
    int csvResult = RecordingSync_file(csv, &csvRemoved);
    if (video >= 0)
        close(video);
    if (csv >= 0)
        close(csv);
    if ((videoRemoved || csvRemoved) && removedGeneration.load() != generation) {
        const char *name = videoRemoved ? RECORDING_VIDEO_FILE_NAME : RECORDING_CSV_FILE_NAME;
        removedName.store(name);
        removedGeneration.store(generation);
    }
    return videoResult != 0 ? videoResult : csvResult;
}

int RecordingSync_lastResult(void)
{
    return lastResult.load();
}

// Sleeps up to ms, returning early once shutdown has lowered the flag.
static void RecordingSync_pause(uint32_t ms)
{
    for (uint32_t slept = 0; slept < ms && recordingSyncRunning.load() == 1; slept += SYNC_STOP_CHECK_MS)
        Platform_sleep(SYNC_STOP_CHECK_MS);
}

void recordingSyncThread(void *argument)
{
    (void)argument;
    recordingSyncRunning.store(1);
    uint32_t syncs = 0;
    while (recordingSyncRunning.load() == 1) {
        RecordingSync_pause(SYNC_INTERVAL_MS);
        lastResult.store(RecordingSync_once());
        // Deleting old recordings can take a while on a slow card; here it
        // never holds up a frame.
        if (++syncs % SYNCS_PER_RESERVE_CHECK == 0)
            RecordingFiles_keepReserve(Recording_folder(), RecordingFiles_diskSpace);
    }
}
