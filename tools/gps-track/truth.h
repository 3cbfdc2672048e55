// The true crossings of the drive, worked out from the drive's pieces, and
// the laps and splits a correct lap timer reports from them.
#pragma once
#include <vector>

#include "course.h"

// A timing line across the course at a distance along it.
struct TruthLine {
    int sector;         // 0 for the start/finish line, else the sector number from 1
    double distanceM;   // along the lap
};

struct TruthCrossing {
    int sector;         // as in TruthLine
    double timeS;       // from the first fix
    int forward;        // 1 in the course's direction, 0 backing up
};

struct TruthLap {
    int lap;            // from 1
    double startS;      // from the first fix
    double timeS;
    std::vector<double> splitS;  // per sector line; negative: not crossed in this lap
};

// Every crossing of every line, in time order.
std::vector<TruthCrossing> Truth_crossings(const Drive *drive, const std::vector<TruthLine> &lines);

// Laps from the crossings: a line's direction is set by its first crossing
// and crossings the other way do not count; the first start/finish crossing
// begins lap 1, and each later one at least minLapS after the lap began
// ends it and begins the next. A sector line's first crossing in a lap gives
// that lap's split.
std::vector<TruthLap> Truth_laps(const std::vector<TruthCrossing> &crossings, int sectorCount, double minLapS);
