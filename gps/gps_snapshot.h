// What the GPS worker hands to every frame: the latest fix and where lap
// timing stands, published by the worker (gps/gps_worker.h) and read once
// per composed frame by the compositor, which draws the lap box from it and
// sends it with the frame to the recording, so that the picture and the
// telemetry file's row show the same moment. The published state is a
// small struct behind a mutex: the worker writes it a few times a second,
// the compositor copies it once a frame; neither holds the lock for longer
// than a copy.
//
// Result convention: no function here can fail.
#pragma once
#include <atomic>
#include <cstdint>

#include "gps/lap_timer.h"

// A position as the recording and the lap box use it.
struct GpsPosition {
    double latitudeDeg;
    double longitudeDeg;
    double speedMps;  // NaN when the receiver gave none
    double trackDeg;  // course over ground; NaN when none
    int mode;         // 2 (2D) or 3 (3D)
};

struct GpsSnapshot {
    uint8_t on;        // the GPS is used this run: its CSV columns and lap box are there
    uint8_t haveFix;   // a current fix: position and ageMs hold it
    GpsPosition position;
    int64_t ageMs;     // from reading the fix to taking the snapshot
    uint8_t timing;    // a start/finish line is set: lap holds the timing
    LapStatus lap;
};

// Raised at start-up when the GPS is configured, before the workers start;
// only read afterwards.
extern std::atomic<uint8_t> gpsOn;

// The worker's side: a new fix read at receivedTick (Platform_tickCount),
// with the lap timing after it (null when no track is set).
void Gps_publishFix(const GpsPosition *position, uint32_t receivedTick, const LapStatus *lap);

// The worker's side: no current fix (the connection is lost, or the
// receiver has none); the lap timing stays as it was.
void Gps_publishNoFix(void);

// The worker's side when it starts: no fix yet, and the lap timing before
// the first fix (null when no track is set).
void Gps_publishStart(const LapStatus *lap);

// The frame's side: a copy of what was published, with the fix's age now.
void Gps_takeSnapshot(GpsSnapshot *snapshot);
