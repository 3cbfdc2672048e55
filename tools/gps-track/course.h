// The closed course of gps-track and the car's drive round it, both exact:
// the course is a stadium (two straights joined by two half circles; a
// circle when the straights have no length) in flat metres, and the drive
// is a chain of pieces at constant speed, so that every position and every
// line crossing follows from a formula, not from the sampled fixes.
#pragma once
#include <vector>

struct CourseXY {
    double x;  // metres east of the course's centre
    double y;  // metres north
};

// Driven counter-clockwise. Distance 0 is the middle of the southern
// straight, heading east: the start/finish line is there.
struct Course {
    double radiusM;
    double straightM;
};

double Course_length(const Course *course);

// Position and unit heading at a distance along the course (any real value:
// it is taken modulo the length).
void Course_at(const Course *course, double distanceM, CourseXY *position, CourseXY *heading);

// Whether a distance along the course lies on a bend.
int Course_onBend(const Course *course, double distanceM);

// The next distance after distanceM where the course changes between
// straight and bend (or a lap begins).
double Course_nextBoundary(const Course *course, double distanceM);

// One stretch of the drive at constant speed.
struct DrivePiece {
    double startS;      // time from the first fix
    double durationS;
    double fromM;       // distance along the course (laps add up: lap n is [(n-1)L, nL))
    double toM;         // where it ends: exactly where the next piece begins
    double speedMps;    // signed: negative when backing up
};

struct Drive {
    Course course;
    double straightSpeedMps;
    double bendSpeedMps;
    std::vector<double> lapFactor;  // indexed by lap, 0 the out-lap; missing ones are 1
    std::vector<DrivePiece> pieces;
    double endS;
};

// Drives forward from the current end of the drive (distance fromM) to toM,
// at the course's speeds times the lap's factor.
void Drive_forward(Drive *drive, double fromM, double toM);

// Backs up from fromM to toM (toM < fromM) at a constant speed.
void Drive_backward(Drive *drive, double fromM, double toM, double speedMps);

// Distance along the course and signed speed at time t (from the first fix).
// 0 when t is outside the drive.
int Drive_at(const Drive *drive, double timeS, double *distanceM, double *speedMps);
