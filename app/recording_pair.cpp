#include "app/recording_pair.h"

#include <unistd.h>

#include <cerrno>

#include "app/capture_csv.h"
#include "app/recording.h"

uint32_t recordingStartTick = 0;

int RecordingPair_open(double fps)
{
    if (!Recording_open(fps))
        return 0;
    if (!CaptureCsv_create(CAPTURE_CSV_FILE_NAME)) {
        Recording_release();
        return 0;
    }
    return 1;
}

int RecordingPair_isOpen(void)
{
    return Recording_isOpen();
}

static void RecordingPair_readings(const TelemetrySnapshot &snapshot, double values[TELEMETRY_CHANNEL_COUNT])
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++)
        values[id] = snapshot.channel[id].value;
}

// The row goes first: when the disk refuses it, the frame is not written
// either; when it then refuses the frame, the row is taken back out.
int RecordingPair_write(const cv::Mat &frame, const FrameTelemetry &telemetry)
{
    double values[TELEMETRY_CHANNEL_COUNT];
    RecordingPair_readings(telemetry.readings, values);
    if (!CaptureCsv_appendRow(telemetry.cameraTick - recordingStartTick, values))
        return errno != 0 ? errno : EIO;
    int result = Recording_write(frame);
    if (result < 0) {
        CaptureCsv_dropLastRow();
        return -result;
    }
    return 0;
}

void RecordingPair_finish(void)
{
    // A file that cannot be finished (its index refused by a full disk)
    // still holds its frames; the refusal that led here has been reported.
    Recording_release();
    CaptureCsv_close();
}

void RecordingPair_discard(void)
{
    RecordingPair_finish();
    unlink(RECORDING_FILE_NAME);
    unlink(CAPTURE_CSV_FILE_NAME);
}
