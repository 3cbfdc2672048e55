#include "app/recording_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/capture_csv.h"
#include "app/recording.h"
#include "app/recording_files.h"
#include "platform/clock.h"

// Half the promised second, so that a slow push still keeps the promise.
enum { SYNC_INTERVAL_MS = 500, SYNC_STOP_CHECK_MS = 10 };
// The free space is looked at about once a minute.
enum { SYNCS_PER_RESERVE_CHECK = 60000 / SYNC_INTERVAL_MS };

std::atomic<uint8_t> recordingSyncRunning{0};

// On Linux a data sync through any descriptor of a file writes all of its
// cached pages, so the writers' own descriptors are not needed. Opening by
// name also follows the files when the recording is started anew at the
// measured rate.
static int RecordingSync_file(const char *name)
{
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int synced = fdatasync(fd) == 0;
    close(fd);
    return synced;
}

// One push of "capture.avi" and "capture.csv" to the disk; 1 on success,
// 0 when a file is missing or the disk refused.
static int RecordingSync_once(void)
{
    int videoSynced = RecordingSync_file(RECORDING_FILE_NAME);
    int csvSynced = RecordingSync_file(CAPTURE_CSV_FILE_NAME);
    return videoSynced && csvSynced;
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
        RecordingSync_once();
        // Deleting old recordings can take a while on a slow card; here it
        // never holds up a frame.
        if (++syncs % SYNCS_PER_RESERVE_CHECK == 0)
            RecordingFiles_keepReserve(".", RecordingFiles_diskSpace);
    }
}
