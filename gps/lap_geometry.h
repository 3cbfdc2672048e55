// Plane geometry for lap timing: the flat projection of GPS positions around
// a track, where a path between two fixes cuts a line, and the point of a
// segment nearest to a position. Used by the lap timer only.
#pragma once

// A point on the flat plane, metres east (x) and north (y) of the centre.
struct LapXY {
    double x;
    double y;
};

// Equirectangular projection around one centre: exact enough over the few
// kilometres of a track (the east-west scale is taken at the centre).
struct LapProjection {
    double centreLatRad;
    double centreLonRad;
    double metresPerRadLon;
};

void LapProjection_init(LapProjection *projection, double centreLatDeg, double centreLonDeg);
LapXY LapProjection_toXY(const LapProjection *projection, double latitudeDeg, double longitudeDeg);

double LapXY_distance(LapXY a, LapXY b);

// Whether the path from `from` to `to` crosses the segment first..second.
// Each point is on one side of the line through the segment (a point on the
// line counts with the +1 side), so a path that ends on the line and one
// that leaves it are not both crossings. On a crossing, returns 1 with
// *fraction the part of the path before the line (0..1) and *side the side
// the path goes to (+1 or -1); 0 otherwise.
int LapCrossing_find(LapXY first, LapXY second, LapXY from, LapXY to, double *fraction, int *side);

// The point of the segment a..b nearest to p: returns its squared distance
// to p, with *fraction its position along the segment (0..1).
double LapSegment_nearest(LapXY a, LapXY b, LapXY p, double *fraction);
