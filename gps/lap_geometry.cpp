/*
 * Converts degrees to metres on a plane around one centre, then works there: crossings of a
 * segment are found from the signs of cross products, and the nearest point of a segment is found
 * by a clamped projection. LapProjection_init must run before LapProjection_toXY reads the centre
 * and scale.
 */
#include "gps/lap_geometry.h"

#include <cmath>

// Mean Earth radius (IUGG), metres.
static const double EARTH_RADIUS_M = 6371008.8;
static const double RAD_PER_DEG = M_PI / 180.0;

void LapProjection_init(LapProjection *projection, double centreLatDeg, double centreLonDeg)
{
    projection->centreLatRad = centreLatDeg * RAD_PER_DEG;
    projection->centreLonRad = centreLonDeg * RAD_PER_DEG;
    // A radian of longitude shrinks with the cosine of latitude; at 60° it is half a radian of
    // latitude.
    projection->metresPerRadLon = EARTH_RADIUS_M * std::cos(projection->centreLatRad);
}

LapXY LapProjection_toXY(const LapProjection *projection, double latitudeDeg, double longitudeDeg)
{
    LapXY point;
    point.x = (longitudeDeg * RAD_PER_DEG - projection->centreLonRad) * projection->metresPerRadLon;
    point.y = (latitudeDeg * RAD_PER_DEG - projection->centreLatRad) * EARTH_RADIUS_M;
    return point;
}

double LapXY_distance(LapXY a, LapXY b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Twice the signed area of (a, b, p): positive when p is left of a->b.
static double sideValue(LapXY a, LapXY b, LapXY p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

int LapCrossing_find(LapXY first, LapXY second, LapXY from, LapXY to, double *fraction, int *side)
{
    double fromValue = sideValue(first, second, from);
    double toValue = sideValue(first, second, to);
    // Zero counts as +1, so a path ending on the line from the -1 side crosses, while one leaving
    // the line to the +1 side does not.
    int fromSide = fromValue >= 0.0 ? 1 : -1;
    int toSide = toValue >= 0.0 ? 1 : -1;
    if (fromSide == toSide)
        return 0;
    // The sides differ, so the values have opposite signs or one is zero; values 2 and -6 give
    // 0.25.
    double along = fromValue / (fromValue - toValue);
    LapXY meet = {from.x + along * (to.x - from.x), from.y + along * (to.y - from.y)};
    // The path meets the line through the segment; it must be within it.
    double dx = second.x - first.x, dy = second.y - first.y;
    // Where the meeting point lies along first..second, 0 at first and 1 at second.
    double onLine = ((meet.x - first.x) * dx + (meet.y - first.y) * dy) / (dx * dx + dy * dy);
    if (onLine < 0.0 || onLine > 1.0)
        return 0;
    *fraction = along;
    *side = toSide;
    return 1;
}

double LapSegment_nearest(LapXY a, LapXY b, LapXY p, double *fraction)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double lengthSquared = dx * dx + dy * dy;
    double along = 0.0;
    // A zero-length segment keeps along at 0, so a is the nearest point.
    if (lengthSquared > 0.0) {
        along = ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared;
        along = along < 0.0 ? 0.0 : (along > 1.0 ? 1.0 : along);
    }
    double nx = a.x + along * dx - p.x, ny = a.y + along * dy - p.y;
    *fraction = along;
    return nx * nx + ny * ny;
}
