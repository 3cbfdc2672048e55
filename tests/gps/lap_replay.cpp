/*
 * Builds a lap timer track from the lines the generator printed, then feeds each logged fix to the
 * timer. Lap and sector events are collected apart, and one status is taken after each fix.
 * LapReplay_run expects a track from LapReplay_track.
 */
#include "tests/gps/lap_replay.h"

#include <gtest/gtest.h>

LapTrack LapReplay_track(const TrackTruth &truth, double minLapS)
{
    LapTrack track;
    LapTrack_defaults(&track);
    track.minLapS = minLapS;
    for (const TruthLineEnds &ends : truth.lines) {
        LapLine line = {{ends.lat1, ends.lon1}, {ends.lat2, ends.lon2}};
        // Sector 0 is the start/finish line; every other line goes into the next sector slot in
        // the order printed, so sectorCount ends as their number.
        if (ends.sector == 0)
            track.startFinish = line;
        else
            track.sector[track.sectorCount++] = line;
    }
    return track;
}

void LapReplay_run(const LapTrack &track, const std::vector<NmeaLogFix> &fixes, LapReplay *replay)
{
    LapTimer timer;
    ASSERT_EQ(LapTimer_init(&timer, &track), 1);
    *replay = LapReplay();
    for (const NmeaLogFix &logFix : fixes) {
        LapFix fix = {logFix.epochS, logFix.latitudeDeg, logFix.longitudeDeg};
        LapEvents events;
        if (!LapTimer_addFix(&timer, &fix, &events))
            replay->refusedFixes++;
        for (int i = 0; i < events.count; i++)
            (events.event[i].kind == LAP_EVENT_LAP ? replay->laps : replay->sectors).push_back(events.event[i]);
        LapStatus status;
        LapTimer_status(&timer, &status);
        replay->statusAfterFix.push_back(status);
    }
}
