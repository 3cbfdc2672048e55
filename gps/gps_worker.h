// The GPS worker: a thread of its own that keeps a connection to gpsd,
// reads every fix, times the laps from them and publishes the latest fix
// and lap status for the frames (gps/gps_snapshot.h). It never makes the
// frame loop or the poller wait: it shares nothing with them but the
// published snapshot. It prints on standard output:
//   "ERROR: No GPS (<reason>), retrying"  once per loss: no server, the
//                                         server gone, or no fix for a while
//   "LAP n m:ss.fff" / "SECTOR n.k m:ss.fff"  as laps and splits are timed
// Start-up configures it (GpsWorker_configure) from [gps] and [track]; the
// worker table (app/workers.h) starts it only when a server is set, and
// stops it by lowering gpsRunning.
//
// Result convention: GpsWorker_configure returns 1 on success and 0 for
// settings it cannot use; GpsWorker_wanted answers 1 or 0.
#pragma once
#include <atomic>
#include <cstdint>

#include "gps/lap_timer.h"

// A connection without a fix for this long counts as a loss of the GPS:
// its line is printed and the frames show no position.
enum { GPS_NO_FIX_LOSS_MS = 3000 };

// Longest wait for gpsd in one pass: how long stopping the worker may take.
enum { GPS_POLL_WAIT_MS = 100 };

// Raised by gpsThread on entry; lowered to stop it.
extern std::atomic<uint8_t> gpsRunning;

// Sets the gpsd server ("host:port") and the track to time laps on (null:
// no lap timing), and marks the GPS on for the frames and the recording.
// 0, with nothing changed, when the server text or the track is unusable.
int GpsWorker_configure(const char *server, const LapTrack *track);

// 1 when a server was configured: the worker has something to do.
int GpsWorker_wanted(void);

// Thread routine; the argument is ignored.
void gpsThread(void *argument);
