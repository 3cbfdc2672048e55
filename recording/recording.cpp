// The video and its telemetry file as one recording.
#include "recording/recording.h"

#include <unistd.h>

#include <cerrno>

#include "recording/capture_csv.h"
#include "recording/file_names.h"
#include "recording/recording_folder.h"
#include "recording/recording_files.h"
#include "recording/recording_sync.h"
#include "recording/video_writer.h"

uint32_t recordingStartTick = 0;
RecordingVideoCalls recordingVideoCalls = {VideoWriter_open, VideoWriter_write};

int Recording_lockFolder(const char *folder)
{
    return RecordingFiles_lockFolder(folder);
}

int Recording_keepLast(const char *folder)
{
    int kept = RecordingFiles_keepLast(folder);
    if (kept != 0)
        return kept;
    RecordingFiles_keepReserve(folder, RecordingFiles_diskSpace);
    return 0;
}

int Recording_open(double fps)
{
    int opened = recordingVideoCalls.open(fps);
    if (opened != 0)
        return opened;
    int created = CaptureCsv_create(Recording_csvPath());
    if (created != 0) {
        VideoWriter_release();
        return created;
    }
    RecordingSync_follow(VideoWriter_fd(), CaptureCsv_fd());
    return 0;
}

int Recording_isOpen(void)
{
    return VideoWriter_isOpen();
}

static void Recording_readings(const TelemetrySnapshot &snapshot, double values[TELEMETRY_MAX_CHANNELS],
                               int missing[TELEMETRY_MAX_CHANNELS])
{
    for (int id = 0; id < telemetryChannelList.count; id++) {
        values[id] = snapshot.channel[id].value;
        missing[id] = snapshot.channel[id].missing;
    }
}

// The row goes first: when the disk refuses it, the frame is not written
// either; when it then refuses the frame, the row is taken back out.
static int Recording_writeOnce(const cv::Mat &frame, const FrameTelemetry &telemetry)
{
    double values[TELEMETRY_MAX_CHANNELS];
    int missing[TELEMETRY_MAX_CHANNELS];
    Recording_readings(telemetry.readings, values, missing);
    int rowRefused = CaptureCsv_appendRow(telemetry.cameraTick - recordingStartTick, values, missing,
                                          telemetry.readings.ecuAgeMs, &telemetry.gps);
    if (rowRefused != 0)
        return rowRefused;
    int frameRefused = recordingVideoCalls.write(frame);
    if (frameRefused != 0) {
        CaptureCsv_dropLastRow();
        return frameRefused;
    }
    return 0;
}

static int Recording_outOfRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// A disk without room first gives up the oldest kept recordings (as the
// reserve does) and the write is tried again; the refusal stands once
// nothing of ours is left to delete.
int Recording_write(const cv::Mat &frame, const FrameTelemetry &telemetry)
{
    int refused = Recording_writeOnce(frame, telemetry);
    while (Recording_outOfRoom(refused) && RecordingFiles_keepReserve(".", RecordingFiles_diskSpace) > 0)
        refused = Recording_writeOnce(frame, telemetry);
    return refused;
}

const char *Recording_removedFile(void)
{
    return RecordingSync_removedFile();
}

int Recording_finish(void)
{
    RecordingSync_follow(-1, -1);
    int finished = VideoWriter_release();
    CaptureCsv_close();
    return finished;
}

int Recording_discard(void)
{
    Recording_finish();
    int result = 0;
    if (unlink(Recording_videoPath()) != 0 && errno != ENOENT)
        result = errno;
    if (unlink(Recording_csvPath()) != 0 && errno != ENOENT && result == 0)
        result = errno;
    return result;
}
