// The video and its telemetry file as one recording.
#include "recording/recording.h"

#include <unistd.h>

#include <cerrno>

#include "recording/capture_csv.h"
#include "recording/file_names.h"
#include "recording/recording_files.h"
#include "recording/video_writer.h"

uint32_t recordingStartTick = 0;
RecordingVideoCalls recordingVideoCalls = {VideoWriter_open, VideoWriter_write};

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
    int created = CaptureCsv_create(RECORDING_CSV_FILE_NAME);
    if (created != 0) {
        VideoWriter_release();
        return created;
    }
    return 0;
}

int Recording_isOpen(void)
{
    return VideoWriter_isOpen();
}

static void Recording_readings(const TelemetrySnapshot &snapshot, double values[TELEMETRY_CHANNEL_COUNT],
                               int missing[TELEMETRY_CHANNEL_COUNT])
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        values[id] = snapshot.channel[id].value;
        missing[id] = snapshot.channel[id].missing;
    }
}

// The row goes first: when the disk refuses it, the frame is not written
// either; when it then refuses the frame, the row is taken back out.
int Recording_write(const cv::Mat &frame, const FrameTelemetry &telemetry)
{
    double values[TELEMETRY_CHANNEL_COUNT];
    int missing[TELEMETRY_CHANNEL_COUNT];
    Recording_readings(telemetry.readings, values, missing);
    int rowRefused = CaptureCsv_appendRow(telemetry.cameraTick - recordingStartTick, values, missing,
                                          telemetry.readings.ecuAgeMs);
    if (rowRefused != 0)
        return rowRefused;
    int frameRefused = recordingVideoCalls.write(frame);
    if (frameRefused != 0) {
        CaptureCsv_dropLastRow();
        return frameRefused;
    }
    return 0;
}

int Recording_finish(void)
{
    int finished = VideoWriter_release();
    CaptureCsv_close();
    return finished;
}

int Recording_discard(void)
{
    Recording_finish();
    int result = 0;
    if (unlink(RECORDING_VIDEO_FILE_NAME) != 0 && errno != ENOENT)
        result = errno;
    if (unlink(RECORDING_CSV_FILE_NAME) != 0 && errno != ENOENT && result == 0)
        result = errno;
    return result;
}
