// The telemetry file "capture.csv" beside the video: a header line, then
// one row per frame of "capture.avi", in order, with the readings drawn on
// that frame. Plain CSV (comma separated, CRLF line ends, a dot as decimal
// separator whatever the locale), so that spreadsheets and data tools read
// it without options. Results as in recording/recording.h: 0, or a
// positive errno value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "telemetry/channel_list.h"

// The header line, line end included: "frame", "time_ms", then each
// channel's column (telemetry/channel_list.h), then "ecu_age_ms". Returns its length, or 0 when it
// does not fit.
int CaptureCsv_formatHeader(char *buffer, size_t size);

// One row: the frame's number in the file, the milliseconds since start-up
// at which its camera image was taken, and the readings of the channels in
// the channel table's order with
// the dial's decimals (an empty cell for a channel whose missing[] is not 0;
// missing may be null: none is), then ecuAgeMs, the milliseconds since the
// last ECU exchange that gave a good reply (empty when negative: none yet),
// line end included. Returns its length, or 0 when it does not fit.
int CaptureCsv_formatRow(char *buffer, size_t size, uint32_t frame, uint32_t ms,
                         const double readings[], const int missing[], int64_t ecuAgeMs);

// Creates the file at `path` anew and writes the header; the next row is
// frame 0. A symbolic link at `path` is not followed (ELOOP). Returns 0, or
// the errno value of the refusal.
int CaptureCsv_create(const char *path);

int CaptureCsv_isOpen(void);

// The file's descriptor while open, else -1 (for the disk-sync worker).
int CaptureCsv_fd(void);

// Appends the next frame's row. Returns 0, or the errno value of a write
// that failed, in which case the file is cut back to its last whole row, so
// that every row in it stands for a frame (EBADF: no file is open).
int CaptureCsv_appendRow(uint32_t ms, const double readings[], const int missing[], int64_t ecuAgeMs);

// Takes the last row back out of the file, for a frame that could not be
// recorded after all. Returns 0, or an errno value (ENOENT: no row to take).
int CaptureCsv_dropLastRow(void);

// Closes the file; nothing happens when none is open.
void CaptureCsv_close(void);
