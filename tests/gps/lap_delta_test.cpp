// The live delta over a generated drive whose laps are the same line at
// speeds scaled everywhere by a factor: the true delta at time t into a lap
// is then t * (1 - best lap time / this lap time).

#include <gtest/gtest.h>

#include <cmath>

#include "tests/gps/lap_replay.h"
#include "tests/gps/track_log.h"
#include "tests/support/process.h"

namespace {

const double DELTA_TOLERANCE_S = 0.05;
// Nearer the start of a lap than this, the true delta is within the
// measuring error of zero and its sign is not checked.
const double SIGN_FROM_S = 0.5;

class LapDelta : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
        // Lap 2 is 2 % faster than lap 1 everywhere, lap 3 a little slower
        // than lap 2; the bends are slower than the straights.
        std::string nmea = folder + "/track.nmea";
        ASSERT_EQ(TrackLog_generate({"--straight", "300", "--radius", "60", "--speed", "120", "--bend-speed", "70", "--laps",
                                     "3", "--lap-factor", "2:1.02", "--lap-factor", "3:0.99"},
                                    nmea, &truth),
                  "");
        ASSERT_EQ(truth.laps.size(), 3u);
        ASSERT_EQ(TrackLog_readNmea(nmea, &fixes), "");
        LapReplay_run(LapReplay_track(truth, 20.0), fixes, &replay);
        ASSERT_EQ(replay.statusAfterFix.size(), fixes.size());
    }
    void TearDown() override { Folder_remove(folder); }

    std::string folder;
    TrackTruth truth;
    std::vector<NmeaLogFix> fixes;
    LapReplay replay;
};

TEST_F(LapDelta, FollowsTheTrueGainAllAlongEachLap)
{
    ASSERT_EQ(replay.laps.size(), 3u);
    EXPECT_EQ(replay.laps[1].best, 1);
    EXPECT_EQ(replay.laps[2].best, 0);

    for (int lap = 1; lap <= 3; lap++) {
        SCOPED_TRACE("lap " + std::to_string(lap));
        // Lap 2 is measured against lap 1, lap 3 against lap 2.
        double ratio = lap > 1 ? truth.laps[lap - 2].timeS / truth.laps[lap - 1].timeS : NAN;
        int fixesInLap = 0;
        double lastDelta = NAN, lastTrue = NAN;
        for (const LapStatus &status : replay.statusAfterFix) {
            if (status.lap != lap)
                continue;
            fixesInLap++;
            if (lap == 1) {
                EXPECT_TRUE(std::isnan(status.deltaS)) << "a delta without a best lap";
                continue;
            }
            double t = status.lapTimeS;
            double trueDelta = t * (1.0 - ratio);
            ASSERT_TRUE(std::isfinite(status.deltaS)) << "at " << t << " s into the lap";
            EXPECT_NEAR(status.deltaS, trueDelta, DELTA_TOLERANCE_S) << "at " << t << " s into the lap";
            if (t >= SIGN_FROM_S) {
                EXPECT_EQ(status.deltaS > 0.0, trueDelta > 0.0) << status.deltaS << " s at " << t << " s into the lap";
            }
            lastDelta = status.deltaS;
            lastTrue = trueDelta;
        }
        EXPECT_GT(fixesInLap, 100);
        if (lap == 2) {
            // At the last fix before the line, the delta is the lap's whole
            // gain but for the last few hundredths of a second.
            double gain = truth.laps[0].timeS - truth.laps[1].timeS;
            EXPECT_NEAR(lastDelta, -gain, DELTA_TOLERANCE_S);
            EXPECT_NEAR(lastTrue, -gain, 0.005);
        }
    }
}

}  // namespace
