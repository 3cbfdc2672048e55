#include "app/recording_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/recording.h"
#include "platform/clock.h"

// Half the promised second, so that a slow push still keeps the promise.
enum { SYNC_INTERVAL_MS = 500, SYNC_STOP_CHECK_MS = 10 };

std::atomic<uint8_t> recordingSyncRunning{0};

// One push of "capture.avi" to the disk; 1 on success, 0 when the file is
// missing or the disk refused.
static int RecordingSync_once(void)
{
    // The writer's own descriptor is hidden inside the video library; on
    // Linux a data sync through any descriptor of the file writes all of its
    // cached pages. Opening by name also follows the file when the recording
    // is started anew at the measured rate.
    int fd = open(RECORDING_FILE_NAME, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int synced = fdatasync(fd) == 0;
    close(fd);
    return synced;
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
    while (recordingSyncRunning.load() == 1) {
        RecordingSync_pause(SYNC_INTERVAL_MS);
        RecordingSync_once();
    }
}
