// Lap timing over a generated drive: the timer set up with the lines the
// generator printed, fed every fix of its log.
#pragma once
#include <string>
#include <vector>

#include "gps/lap_timer.h"
#include "tests/gps/track_log.h"

struct LapReplay {
    std::vector<LapEvent> laps;
    std::vector<LapEvent> sectors;
    std::vector<LapStatus> statusAfterFix;  // one per fix of the log
    int refusedFixes = 0;
};

// The track of the generator's lines, with the given minimum lap time.
LapTrack LapReplay_track(const TrackTruth &truth, double minLapS);

void LapReplay_run(const LapTrack &track, const std::vector<NmeaLogFix> &fixes, LapReplay *replay);
