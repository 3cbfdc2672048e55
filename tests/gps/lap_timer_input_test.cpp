// What the lap timer refuses, and its console texts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gps/lap_timer.h"

namespace {

LapTrack usableTrack()
{
    LapTrack track;
    LapTrack_defaults(&track);
    track.startFinish = {{48.0, 11.0}, {48.0002, 11.0}};
    return track;
}

struct TrackFault {
    const char *name;
    void (*spoil)(LapTrack *track);
};

// Each entry spoils one field of the usable track and the loop below expects every result refused,
// so a new entry must break only the rule its name gives.
const TrackFault TRACK_FAULTS[] = {
    {"line of one point", [](LapTrack *t) { t->startFinish.second = t->startFinish.first; }},
    {"latitude not a number", [](LapTrack *t) { t->startFinish.first.latitudeDeg = NAN; }},
    {"longitude beyond 180", [](LapTrack *t) { t->startFinish.second.longitudeDeg = 181.0; }},
    {"latitude at the pole", [](LapTrack *t) { t->startFinish.first.latitudeDeg = 90.0; }},
    {"too many sectors", [](LapTrack *t) { t->sectorCount = LAP_TIMER_MAX_SECTORS + 1; }},
    {"negative sector count", [](LapTrack *t) { t->sectorCount = -1; }},
    {"sector line of one point",
     [](LapTrack *t) {
         t->sectorCount = 1;
         t->sector[0] = {{48.001, 11.001}, {48.001, 11.001}};
     }},
    {"negative minimum lap", [](LapTrack *t) { t->minLapS = -1.0; }},
    {"no gap allowed", [](LapTrack *t) { t->maxGapS = 0.0; }},
    {"gap not a number", [](LapTrack *t) { t->maxGapS = NAN; }},
};

TEST(LapTimerInput, RefusesAnUnusableTrack)
{
    LapTimer timer;
    LapTrack good = usableTrack();
    // The timer already holds a good track, so each refusal below is checked on a timer that was
    // set up before.
    ASSERT_EQ(LapTimer_init(&timer, &good), 1);
    for (const TrackFault &fault : TRACK_FAULTS) {
        LapTrack track = usableTrack();
        fault.spoil(&track);
        EXPECT_EQ(LapTimer_init(&timer, &track), 0) << fault.name;
    }
}

TEST(LapTimerInput, RefusesFixesThatAreNotFiniteOrNotLater)
{
    LapTimer timer;
    LapTrack track = usableTrack();
    ASSERT_EQ(LapTimer_init(&timer, &track), 1);
    LapEvents events;
    LapFix first = {1000.0, 47.9999, 10.9999};
    // One accepted fix gives the later ones a time to be compared with: 1000.0 and 999.9 are both
    // not later than it.
    ASSERT_EQ(LapTimer_addFix(&timer, &first, &events), 1);

    const LapFix refused[] = {
        {1000.0, 47.9999, 10.99995},  // the same receiver time again (gpsd may repeat a fix)
        {999.9, 47.9999, 10.99995},   // earlier
        {NAN, 47.9999, 10.99995},
        {1000.1, NAN, 10.99995},
        {1000.1, 47.9999, INFINITY},
        {1000.1, 91.0, 10.99995},
    };
    for (const LapFix &fix : refused) {
        // count is made nonzero before each call, so the check after it shows a refused fix clears
        // the events rather than leaving them as they were.
        events.count = 7;
        EXPECT_EQ(LapTimer_addFix(&timer, &fix, &events), 0) << fix.timeS << " " << fix.latitudeDeg << " " << fix.longitudeDeg;
        EXPECT_EQ(events.count, 0);
    }
    LapStatus status;
    LapTimer_status(&timer, &status);
    // The first fix's time, lap 0 and no lap or best time show that none of the refused fixes
    // changed the timer.
    EXPECT_EQ(status.fixTimeS, 1000.0);
    EXPECT_EQ(status.lap, 0);
    EXPECT_TRUE(std::isnan(status.lapTimeS));
    EXPECT_TRUE(std::isnan(status.bestLapS));
}

TEST(LapTimerText, TimesAsMinutesSecondsAndMilliseconds)
{
    // Rounding to the millisecond can carry into the next minute (59.9996 gives 1:00.000), minutes
    // are not turned into hours (3725.0004 gives 62:05.000), a sign is kept only when the rounded
    // value is still negative (-0.0004 gives 0:00.000), and any value that is not finite gives the
    // dashed text.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0.0, "0:00.000"},     {5.25, "0:05.250"},       {83.456, "1:23.456"},   {59.9996, "1:00.000"},
        {600.5, "10:00.500"},  {3725.0004, "62:05.000"}, {-1.5, "-0:01.500"},    {-0.0004, "0:00.000"},
        {NAN, "-:--.---"},     {INFINITY, "-:--.---"},
    };
    for (const auto &c : cases) {
        char text[32];
        int length = LapTimer_formatTime(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.seconds;
        EXPECT_EQ(length, (int)strlen(c.text));
    }
    // Five bytes hold four characters and the terminator, so the text is cut to 1:23 and the
    // returned length is the 4 written.
    char small[5];
    EXPECT_EQ(LapTimer_formatTime(83.456, small, sizeof small), 4);
    EXPECT_STREQ(small, "1:23");
}

TEST(LapTimerText, EventLines)
{
    // Zero-initialised, so fields not set below start at zero.
    LapEvent lap = {};
    lap.kind = LAP_EVENT_LAP;
    lap.lap = 3;
    lap.timed = 1;
    lap.timeS = 83.456;
    lap.best = 1;
    // The copies keep the lap number and change only what sets them apart: no best marker, or no
    // time at all.
    LapEvent slower = lap;
    slower.best = 0;
    slower.timeS = 84.0;
    LapEvent untimed = lap;
    untimed.timed = 0;
    untimed.best = 0;
    untimed.timeS = NAN;
    LapEvent sector = {};
    sector.kind = LAP_EVENT_SECTOR;
    sector.lap = 2;
    sector.sector = 1;
    sector.timed = 1;
    sector.timeS = 31.0;

    const struct {
        const LapEvent *event;
        const char *line;
    } cases[] = {
        {&lap, "LAP 3 1:23.456 (best)"},
        {&slower, "LAP 3 1:24.000"},
        {&untimed, "LAP 3 -:--.---"},
        {&sector, "SECTOR 2.1 0:31.000"},
    };
    // Each line is the kind in capitals, the lap number (with .sector for a split), the time as
    // LapTimer_formatTime writes it, and (best) only when best is set.
    for (const auto &c : cases) {
        char line[64];
        LapTimer_formatEvent(c.event, line, sizeof line);
        EXPECT_STREQ(line, c.line);
    }
}

}  // namespace
