// The telemetry file "capture.csv" beside the video: a header line, then
// one row per frame of "capture.avi", in order, with the readings drawn on
// that frame. Plain CSV (comma separated, CRLF line ends, a dot as decimal
// separator whatever the locale), so that spreadsheets and data tools read
// it without options. Results as in recording/recording.h: 0, or a
// positive errno value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gps/gps_snapshot.h"
#include "telemetry/channel_list.h"

// With a GPS the file has its columns after the channels':
//   latitude,longitude          degrees, 7 decimals
//   gps_speed_kmh,heading_deg   over ground, 2 decimals; empty when the
//                               receiver gave none
//   gps_fix                     0 (none), 2 (2D) or 3 (3D)
//   gps_age_ms                  how old the row's fix was at its frame
//   lap,lap_time_ms             the lap under way (0: the out-lap) and the
//                               time into it at the row's fix
// Cells are empty where there is no fix (all but gps_fix), no track (lap
// and lap_time_ms) or no time for the lap.
// Called at start-up, before the recording is opened: 1 adds the columns.
void CaptureCsv_useGpsColumns(int on);

// The header line, line end included: "frame", "time_ms", then each
// channel's column (telemetry/channel_list.h), then "ecu_age_ms", then the
// GPS's when used. Returns its length, or 0 when it does not fit.
int CaptureCsv_formatHeader(char *buffer, size_t size);

// One row: the frame's number in the file, the milliseconds since start-up
// at which its camera image was taken, and the readings of the channels in
// the channel table's order with
// the dial's decimals (an empty cell for a channel whose missing[] is not 0;
// missing may be null: none is), then ecuAgeMs, the milliseconds since the
// last ECU exchange that gave a good reply (empty when negative: none yet),
// then the GPS's cells from gps (null: no GPS columns), line end included.
// Returns its length, or 0 when it does not fit.
int CaptureCsv_formatRow(char *buffer, size_t size, uint32_t frame, uint32_t ms,
                         const double readings[], const int missing[], int64_t ecuAgeMs,
                         const GpsSnapshot *gps = nullptr);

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
// gps is the frame's GPS snapshot; only read when the file has its columns.
int CaptureCsv_appendRow(uint32_t ms, const double readings[], const int missing[], int64_t ecuAgeMs,
                         const GpsSnapshot *gps = nullptr);

// Takes the last row back out of the file, for a frame that could not be
// recorded after all. Returns 0, or an errno value (ENOENT: no row to take).
int CaptureCsv_dropLastRow(void);

// Closes the file; nothing happens when none is open.
void CaptureCsv_close(void);
