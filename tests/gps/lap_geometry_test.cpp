// Where a path between two fixes cuts a timing line: a fix exactly on the
// line gives one crossing, not two, whichever way the car goes.

#include <gtest/gtest.h>

#include "gps/lap_geometry.h"

namespace {

// The line runs north along x = 0 from y = -10 to y = 10.
const LapXY LINE_FIRST = {0.0, -10.0};
const LapXY LINE_SECOND = {0.0, 10.0};

struct PathCase {
    const char *name;
    LapXY from;
    LapXY to;
    int crosses;
    double fraction;
    int side;
};

const PathCase PATH_CASES[] = {
    {"eastward through the middle", {-3.0, 0.0}, {1.0, 0.0}, 1, 0.75, -1},
    {"westward through the middle", {1.0, 2.0}, {-3.0, 2.0}, 1, 0.25, 1},
    {"slanting through", {-2.0, -4.0}, {2.0, 4.0}, 1, 0.5, -1},
    {"eastward ending on the line", {-2.0, 0.0}, {0.0, 0.0}, 0, 0.0, 0},
    {"eastward leaving the line", {0.0, 0.0}, {2.0, 0.0}, 1, 0.0, -1},
    {"westward ending on the line", {2.0, 0.0}, {0.0, 0.0}, 1, 1.0, 1},
    {"westward leaving the line", {0.0, 0.0}, {-2.0, 0.0}, 0, 0.0, 0},
    {"past the line's end", {-2.0, 11.0}, {2.0, 11.0}, 0, 0.0, 0},
    {"through the line's end", {-2.0, 10.0}, {2.0, 10.0}, 1, 0.5, -1},
    {"along the line", {0.0, -5.0}, {0.0, 5.0}, 0, 0.0, 0},
    {"short of the line", {-3.0, 0.0}, {-1.0, 0.0}, 0, 0.0, 0},
    {"standing still", {-1.0, 0.0}, {-1.0, 0.0}, 0, 0.0, 0},
};

TEST(LapGeometry, PathAcrossALine)
{
    for (const PathCase &c : PATH_CASES) {
        double fraction = -1.0;
        int side = 0;
        int crosses = LapCrossing_find(LINE_FIRST, LINE_SECOND, c.from, c.to, &fraction, &side);
        EXPECT_EQ(crosses, c.crosses) << c.name;
        if (crosses && c.crosses) {
            EXPECT_NEAR(fraction, c.fraction, 1e-12) << c.name;
            EXPECT_EQ(side, c.side) << c.name;
        }
    }
}

TEST(LapGeometry, AFixOnTheLineIsOneCrossing)
{
    // Two fixes either side of one exactly on the line: one crossing in all,
    // in both directions of travel.
    const LapXY onLine = {0.0, 3.0};
    for (double way : {1.0, -1.0}) {
        LapXY before = {-2.0 * way, 3.0}, after = {2.0 * way, 3.0};
        double fraction = 0.0;
        int side = 0;
        int crossings = LapCrossing_find(LINE_FIRST, LINE_SECOND, before, onLine, &fraction, &side) +
                        LapCrossing_find(LINE_FIRST, LINE_SECOND, onLine, after, &fraction, &side);
        EXPECT_EQ(crossings, 1) << "travelling " << (way > 0 ? "east" : "west");
    }
}

TEST(LapGeometry, ProjectionKeepsDistancesAtTrackScale)
{
    LapProjection projection;
    LapProjection_init(&projection, 48.0, 11.0);
    LapXY centre = LapProjection_toXY(&projection, 48.0, 11.0);
    EXPECT_EQ(centre.x, 0.0);
    EXPECT_EQ(centre.y, 0.0);
    // 0.01 degree of latitude is 1111.95 m; of longitude at 48 degrees, 744.05 m.
    EXPECT_NEAR(LapProjection_toXY(&projection, 48.01, 11.0).y, 1111.95, 0.01);
    EXPECT_NEAR(LapProjection_toXY(&projection, 48.0, 11.01).x, 744.05, 0.01);
    double fraction = 0.0;
    EXPECT_NEAR(LapSegment_nearest({0.0, 0.0}, {10.0, 0.0}, {4.0, 3.0}, &fraction), 9.0, 1e-12);
    EXPECT_NEAR(fraction, 0.4, 1e-12);
    EXPECT_NEAR(LapSegment_nearest({0.0, 0.0}, {10.0, 0.0}, {-4.0, 3.0}, &fraction), 25.0, 1e-12);
    EXPECT_EQ(fraction, 0.0);
}

}  // namespace
