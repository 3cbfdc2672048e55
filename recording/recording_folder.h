// Where the recording is written: the folder of "capture.avi" and
// "capture.csv" and of the kept recordings, "." (the working folder) unless
// start-up names another, and the share of its disk kept free. Set once by
// start-up before the recording is opened and the disk-sync worker starts;
// only read afterwards.
#pragma once

// Free space the recordings leave on their filesystem unless configured
// otherwise: a tenth of its size.
enum { RECORDING_DEFAULT_RESERVE_PERCENT = 10 };

// Percent of the recording's filesystem kept free (0 to 90).
extern int recordingReservePercent;

void Recording_setFolder(const char *folder);
const char *Recording_folder(void);

// The paths the two files of the run are written at: their bare names in
// the working folder, else inside the folder.
const char *Recording_videoPath(void);
const char *Recording_csvPath(void);
