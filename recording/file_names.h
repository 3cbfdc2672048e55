// The names of the recording's files in the working folder: the run under
// way writes "capture.avi" and "capture.csv"; an earlier run's pair is kept
// as "capture-YYYYMMDD-HHMMSS.avi" and ".csv" (recording/recording_files.h).
#pragma once

#define RECORDING_FILE_STEM "capture"
#define RECORDING_VIDEO_SUFFIX ".avi"
#define RECORDING_CSV_SUFFIX ".csv"

#define RECORDING_VIDEO_FILE_NAME RECORDING_FILE_STEM RECORDING_VIDEO_SUFFIX
#define RECORDING_CSV_FILE_NAME RECORDING_FILE_STEM RECORDING_CSV_SUFFIX
// The start of a kept recording's names.
#define RECORDING_KEPT_PREFIX RECORDING_FILE_STEM "-"

// The lock file that keeps a second dialcam out of the working folder
// (recording/recording_files.h). Hidden, and never taken for a recording.
#define RECORDING_LOCK_FILE_NAME ".dialcam.lock"
