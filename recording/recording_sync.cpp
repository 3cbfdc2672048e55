// The disk-sync worker.
#include "recording/recording_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "recording/file_names.h"
#include "recording/recording_files.h"
#include "platform/clock.h"

// Half the promised second, so that a slow push still keeps the promise.
enum { SYNC_INTERVAL_MS = 500, SYNC_STOP_CHECK_MS = 10 };
// The free space is looked at about once a minute.
enum { SYNCS_PER_RESERVE_CHECK = 60000 / SYNC_INTERVAL_MS };

std::atomic<uint8_t> recordingSyncRunning{0};
static std::atomic<int> lastResult{0};

// On Linux a data sync through any descriptor of a file writes all of its
// cached pages, so the writers' own descriptors are not needed. Opening by
// name also follows the files when the recording is started anew at the
// measured rate.
static int RecordingSync_file(const char *name)
{
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = fdatasync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

// One push of "capture.avi" and "capture.csv" to the disk; 0, or the errno
// value of the first file missing or refused.
static int RecordingSync_once(void)
{
    int video = RecordingSync_file(Recording_videoPath());
    int csv = RecordingSync_file(Recording_csvPath());
    return video != 0 ? video : csv;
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
