// Lap timing over generated drives: every lap and split the timer reports
// against the true ones the generator worked out from its course.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/gps/lap_replay.h"
#include "tests/gps/track_log.h"
#include "tests/support/process.h"

namespace {

// With 10 fixes a second, every time within this of the true one.
const double LAP_TOLERANCE_S = 0.02;

enum CrossingPlace { ANYWHERE, ON_FIXES, BETWEEN_FIXES };

struct LapCase {
    const char *name;
    std::vector<std::string> arguments;  // to gps-track, beside the NMEA file
    double minLapS;
    CrossingPlace crossings;       // where the start/finish crossings fall, checked first
    std::set<int> untimedLaps;     // laps the timer cannot time (a gap hid a crossing)
    std::set<int> brokenLaps;      // laps timed but never best (a gap in their path)
};

// A lap of the 1000 m stadium at 72 km/h takes 50 s; from 50 m before the
// line every crossing falls on a fix, from 51 m halfway between two.
const char *STRAIGHT_FOR_1000_M = "185.84073464102069";

const LapCase LAP_CASES[] = {
    {"CircleAt60", {"--radius", "80", "--speed", "60", "--start-offset", "37"}, 20.0, ANYWHERE, {}, {}},
    {"SmallCircleSlow", {"--radius", "40", "--speed", "40", "--laps", "4"}, 20.0, ANYWHERE, {}, {}},
    {"LongStadiumFastSlowBends",
     {"--straight", "800", "--radius", "120", "--speed", "200", "--bend-speed", "110", "--laps", "2", "--sector", "0.3",
      "--sector", "0.7"},
     20.0, ANYWHERE, {}, {}},
    {"LapsAtDifferentSpeeds",
     {"--straight", "250", "--radius", "70", "--speed", "140", "--bend-speed", "80", "--laps", "4", "--lap-factor", "1:0.9",
      "--lap-factor", "3:1.15", "--lap-factor", "4:1.05", "--sector", "0.5"},
     20.0, ANYWHERE, {}, {}},
    {"CrossingExactlyOnAFix",
     {"--straight", STRAIGHT_FOR_1000_M, "--radius", "100", "--speed", "72", "--start-offset", "50", "--sector", "0.25"},
     20.0, ON_FIXES, {}, {}},
    {"CrossingBetweenFixes",
     {"--straight", STRAIGHT_FOR_1000_M, "--radius", "100", "--speed", "72", "--start-offset", "51"}, 20.0, BETWEEN_FIXES,
     {}, {}},
    // Right after beginning lap 2 the car stops 20 m on and backs up over
    // the line: the backward crossing never counts; the forward one after it
    // is a false lap under 20 s, and a lap of its own with a 5 s minimum.
    {"LineCrossedBackwards", {"--straight", "300", "--radius", "60", "--speed", "100", "--reverse", "2:20"}, 20.0,
     ANYWHERE, {}, {}},
    {"LineCrossedBackwardsShortMinimum",
     {"--straight", "300", "--radius", "60", "--speed", "100", "--reverse", "2:20", "--min-lap", "5"}, 5.0, ANYWHERE, {},
     {}},
    // Laps of 11.3 s: every other crossing comes within the minimum lap time.
    {"FalseCrossingWithinMinimumLap", {"--radius", "30", "--speed", "60", "--laps", "6"}, 20.0, ANYWHERE, {}, {}},
    // Circle of radius 100 at 72 km/h from 50 m before the line: crossings at
    // 2.5 s, 33.9 s, 65.3 s and 96.7 s after the first fix.
    {"FewFixesLostAcrossTheLine", {"--speed", "72", "--gap", "33.8:0.3"}, 20.0, ANYWHERE, {}, {}},
    {"FixLostLongAcrossTheLine", {"--speed", "72", "--gap", "33:3"}, 20.0, ANYWHERE, {1, 2}, {}},
    // Lap 2 is the fastest but has a 3 s hole mid-lap: timed, never best.
    {"FixLostMidLap",
     {"--speed", "72", "--gap", "45:3", "--lap-factor", "2:1.05", "--lap-factor", "3:0.97"}, 20.0, ANYWHERE, {}, {2}},
};

class LapTiming : public ::testing::TestWithParam<LapCase> {
protected:
    void SetUp() override
    {
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { Folder_remove(folder); }

    std::string folder;
};

// How far a time is from the nearest fix time (fixes every 0.1 s).
double offFixGrid(double epochS, double startEpochS)
{
    double tenths = (epochS - startEpochS) * 10.0;
    return std::fabs(tenths - std::round(tenths)) / 10.0;
}

void checkCrossingPlaces(const LapCase &lapCase, const TrackTruth &truth)
{
    for (const TruthCrossingTime &crossing : truth.crossings) {
        if (crossing.sector != 0)
            continue;
        double off = offFixGrid(crossing.epochS, truth.startEpochS);
        if (lapCase.crossings == ON_FIXES) {
            ASSERT_LT(off, 1e-6) << "crossing at " << crossing.epochS << " is not on a fix";
        }
        if (lapCase.crossings == BETWEEN_FIXES) {
            ASSERT_GT(off, 0.03) << "crossing at " << crossing.epochS << " is next to a fix";
        }
    }
}

void PrintTo(const LapCase &lapCase, std::ostream *out)
{
    *out << lapCase.name;
}

// Laps whose time ties the best before it to the millisecond: best or not
// is decided by a measuring error, so either answer is right.
const double TIE_S = 0.001;

// Which laps are new best laps (timed, whole, faster than every such lap
// before), and which tie.
void expectedBestLaps(const LapCase &lapCase, const TrackTruth &truth, std::set<int> *best, std::set<int> *tied)
{
    double bestS = INFINITY;
    for (const TruthLapTime &lap : truth.laps) {
        if (lapCase.untimedLaps.count(lap.lap) || lapCase.brokenLaps.count(lap.lap))
            continue;
        if (std::fabs(lap.timeS - bestS) < TIE_S)
            tied->insert(lap.lap);
        else if (lap.timeS < bestS)
            best->insert(lap.lap);
        bestS = std::min(bestS, lap.timeS);
    }
}

TEST_P(LapTiming, EveryLapAndSplitAsDriven)
{
    const LapCase &lapCase = GetParam();
    std::string nmea = folder + "/track.nmea";
    TrackTruth truth;
    ASSERT_EQ(TrackLog_generate(lapCase.arguments, nmea, &truth), "");
    ASSERT_FALSE(truth.laps.empty());
    checkCrossingPlaces(lapCase, truth);
    std::vector<NmeaLogFix> fixes;
    ASSERT_EQ(TrackLog_readNmea(nmea, &fixes), "");
    ASSERT_EQ((long)fixes.size(), truth.fixes);

    LapReplay replay;
    LapReplay_run(LapReplay_track(truth, lapCase.minLapS), fixes, &replay);
    EXPECT_EQ(replay.refusedFixes, 0);

    std::set<int> best, tied;
    expectedBestLaps(lapCase, truth, &best, &tied);
    ASSERT_EQ(replay.laps.size(), truth.laps.size());
    for (size_t i = 0; i < truth.laps.size(); i++) {
        const TruthLapTime &expected = truth.laps[i];
        const LapEvent &lap = replay.laps[i];
        SCOPED_TRACE("lap " + std::to_string(expected.lap));
        EXPECT_EQ(lap.lap, expected.lap);
        if (lapCase.untimedLaps.count(expected.lap)) {
            EXPECT_EQ(lap.timed, 0) << "timed at " << lap.timeS << " s";
        } else {
            EXPECT_EQ(lap.timed, 1);
            EXPECT_NEAR(lap.timeS, expected.timeS, LAP_TOLERANCE_S);
        }
        if (!tied.count(expected.lap)) {
            EXPECT_EQ(lap.best, (int)best.count(expected.lap));
        }
    }

    size_t splitsExpected = 0;
    for (const TruthSplit &split : truth.splits) {
        if (lapCase.untimedLaps.count(split.lap))
            continue;
        splitsExpected++;
        SCOPED_TRACE("split " + std::to_string(split.lap) + "." + std::to_string(split.sector));
        bool found = false;
        for (const LapEvent &event : replay.sectors) {
            if (event.lap == split.lap && event.sector == split.sector) {
                found = true;
                EXPECT_NEAR(event.timeS, split.timeS, LAP_TOLERANCE_S);
            }
        }
        EXPECT_TRUE(found);
    }
    // Splits in the lap still under way at the end of the drive count too.
    size_t splitsInLastLap = 0;
    for (const LapEvent &event : replay.sectors)
        splitsInLastLap += event.lap > (int)truth.laps.size();
    EXPECT_EQ(replay.sectors.size() - splitsInLastLap, splitsExpected);
}

INSTANTIATE_TEST_SUITE_P(GeneratedDrives, LapTiming, ::testing::ValuesIn(LAP_CASES),
                         [](const ::testing::TestParamInfo<LapCase> &info) { return std::string(info.param.name); });

}  // namespace
