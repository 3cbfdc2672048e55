// The track generator checked on its own: its laps are what the course's
// length and speeds make them, its fixes lie on the course at the speed it
// says, and it refuses what it cannot drive.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/gps/track_log.h"
#include "tests/support/process.h"

namespace {

const double EARTH_RADIUS_M = 6371008.8;

// Great-circle distance, metres.
double haversineM(double lat1, double lon1, double lat2, double lon2)
{
    // `rad` converts degrees to radians for the trigonometric functions.
    double rad = M_PI / 180.0;
    double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    // `a` is the haversine of the central angle. For points 3 m apart it is tiny, and
    // `asin(sqrt(a))` stays accurate there.
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * EARTH_RADIUS_M * std::asin(std::sqrt(a));
}

class GpsTrackTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
        nmea = folder + "/track.nmea";
    }
    void TearDown() override { Folder_remove(folder); }

    std::string folder;
    std::string nmea;
};

// The expected lap time is the course length over speed in m/s. For example, 72 km/h is 20 m/s, so
// a 100 m circle of 628.3 m takes 31.4 s. The second case adds two 200 m straights at 40 m/s to a
// 50 m circle at 15 m/s. The third case's `--rate` must not change the lap time.
TEST_F(GpsTrackTool, LapTimesFollowFromTheCourse)
{
    const struct {
        std::vector<std::string> arguments;
        double lapS;
    } cases[] = {
        {{"--radius", "100", "--speed", "72"}, 2 * M_PI * 100 / 20.0},
        {{"--radius", "50", "--straight", "200", "--speed", "144", "--bend-speed", "54"}, 400 / 40.0 + 2 * M_PI * 50 / 15.0},
        {{"--radius", "80", "--speed", "90", "--rate", "5"}, 2 * M_PI * 80 / 25.0},
    };
    for (const auto &c : cases) {
        TrackTruth truth;
        ASSERT_EQ(TrackLog_generate(c.arguments, nmea, &truth), "");
        // No case passes `--laps`, and each must yield three laps.
        ASSERT_EQ(truth.laps.size(), 3u);
        for (const TruthLapTime &lap : truth.laps)
            EXPECT_NEAR(lap.timeS, c.lapS, 2e-6) << "lap " << lap.lap;
    }
}

TEST_F(GpsTrackTool, FixesLieOnTheCourseAtTheirSpeed)
{
    TrackTruth truth;
    // 108 km/h is 30 m/s, so each 0.1 s step covers 3 m of arc on the 120 m circle.
    ASSERT_EQ(TrackLog_generate({"--centre", "-33.5,151.25", "--radius", "120", "--speed", "108", "--laps", "1"}, nmea, &truth), "");
    std::vector<NmeaLogFix> fixes;
    ASSERT_EQ(TrackLog_readNmea(nmea, &fixes), "");
    // The count read back from the NMEA file must equal the count the generator reported.
    ASSERT_EQ((long)fixes.size(), truth.fixes);
    for (size_t i = 0; i < fixes.size(); i++) {
        const NmeaLogFix &fix = fixes[i];
        SCOPED_TRACE(i);
        // Every fix must be within 5 cm of the 120 m radius.
        EXPECT_NEAR(haversineM(-33.5, 151.25, fix.latitudeDeg, fix.longitudeDeg), 120.0, 0.05);
        EXPECT_NEAR(fix.speedMps, 30.0, 0.001);
        if (i == 0)
            continue;
        // Consecutive fixes are exactly 0.1 s apart.
        EXPECT_NEAR(fix.epochS - fixes[i - 1].epochS, 0.1, 1e-6);
        // A chord of a 3 m arc on a 120 m circle is 3 m to a millimetre.
        EXPECT_NEAR(haversineM(fixes[i - 1].latitudeDeg, fixes[i - 1].longitudeDeg, fix.latitudeDeg, fix.longitudeDeg), 3.0,
                    0.01);
    }
}

TEST_F(GpsTrackTool, LeavesOutTheFixesOfAGap)
{
    TrackTruth whole, gapped;
    ASSERT_EQ(TrackLog_generate({"--laps", "1"}, nmea, &whole), "");
    ASSERT_EQ(TrackLog_generate({"--laps", "1", "--gap", "10:2.05"}, nmea, &gapped), "");
    std::vector<NmeaLogFix> fixes;
    ASSERT_EQ(TrackLog_readNmea(nmea, &fixes), "");
    // A gap of 2.05 s from 10 s removes the fixes at 10.0 s through 12.0 s, which is 21 fixes.
    EXPECT_EQ(gapped.fixes, whole.fixes - 21);  // 10.0 s to 12.0 s
    for (size_t i = 1; i < fixes.size(); i++) {
        double step = fixes[i].epochS - fixes[i - 1].epochS;
        double atS = fixes[i - 1].epochS - gapped.startEpochS;
        // Only the step from the fix at 9.9 s to the next kept fix at 12.1 s spans 2.2 s. Every
        // other step is 0.1 s.
        EXPECT_NEAR(step, std::fabs(atS - 9.9) < 1e-6 ? 2.2 : 0.1, 1e-6) << "after " << atS << " s";
    }
    ASSERT_EQ(gapped.laps.size(), whole.laps.size());
    // Dropping fixes changes what is logged, not the drive, so the lap time is identical.
    EXPECT_EQ(gapped.laps[0].timeS, whole.laps[0].timeS) << "a gap changed the drive";
}

TEST_F(GpsTrackTool, RefusesWhatItCannotDrive)
{
    const std::vector<std::string> refused[] = {
        {"--rate", "3"},         {"--radius", "0"},          {"--speed", "-5"},       {"--laps", "2.5"},
        {"--lap-factor", "2"},   {"--sector", "1.5"},        {"--gap", "5:0"},        {"--reverse", "0:10"},
        {"--start-utc", "noon"}, {"--line-half-width", "200"}, {"--centre", "95,10"}, {"--unknown", "1"},
    };
    for (const auto &arguments : refused) {
        TrackTruth truth;
        std::string failure = TrackLog_generate(arguments, nmea, &truth);
        // Every case has two elements, so printing `arguments[1]` is in range. Only the exit
        // status text "(2)" is checked, not the reason given.
        EXPECT_NE(failure.find("gps-track failed (2)"), std::string::npos) << arguments[0] << " " << arguments[1] << ": " << failure;
    }
}

}  // namespace
