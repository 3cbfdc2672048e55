#include "truth.h"

#include <algorithm>
#include <cmath>

// Crossings of the line at lap distance lineM during one piece: distances
// lineM + k * length passed by the piece. A forward piece covers [from, to),
// a backward one (to, from], so that a crossing where two pieces meet is
// counted once.
static void pieceCrossings(const Drive *drive, const DrivePiece &piece, const TruthLine &line,
                           std::vector<TruthCrossing> *crossings)
{
    double length = Course_length(&drive->course);
    double from = piece.fromM, to = piece.toM;
    double low = std::min(from, to), high = std::max(from, to);
    bool forward = piece.speedMps > 0.0;
    for (double k = std::ceil((low - line.distanceM) / length);; k++) {
        double at = line.distanceM + k * length;
        if (at > high || (forward && at == high))
            break;
        if (!forward && at == low)
            continue;
        TruthCrossing crossing;
        crossing.sector = line.sector;
        crossing.timeS = piece.startS + (at - from) / piece.speedMps;
        crossing.forward = forward;
        crossings->push_back(crossing);
    }
}

std::vector<TruthCrossing> Truth_crossings(const Drive *drive, const std::vector<TruthLine> &lines)
{
    std::vector<TruthCrossing> crossings;
    for (const DrivePiece &piece : drive->pieces)
        for (const TruthLine &line : lines)
            pieceCrossings(drive, piece, line, &crossings);
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const TruthCrossing &a, const TruthCrossing &b) { return a.timeS < b.timeS; });
    return crossings;
}

std::vector<TruthLap> Truth_laps(const std::vector<TruthCrossing> &crossings, int sectorCount, double minLapS)
{
    std::vector<TruthLap> laps;
    std::vector<int> direction(sectorCount + 1, -1);  // -1: not crossed yet
    TruthLap current;
    bool running = false;
    for (const TruthCrossing &crossing : crossings) {
        if (direction[crossing.sector] < 0)
            direction[crossing.sector] = crossing.forward;
        if (crossing.forward != direction[crossing.sector])
            continue;
        // A sector line crossed before the first lap began is no split:
        // there is no lap, nor a split slot, for it yet.
        if (crossing.sector > 0) {
            if (running && current.splitS[crossing.sector - 1] < 0.0)
                current.splitS[crossing.sector - 1] = crossing.timeS - current.startS;
            continue;
        }
        if (running && crossing.timeS - current.startS < minLapS)
            continue;
        if (running) {
            current.timeS = crossing.timeS - current.startS;
            laps.push_back(current);
        }
        current.lap = running ? current.lap + 1 : 1;
        current.startS = crossing.timeS;
        current.timeS = -1.0;
        current.splitS.assign(sectorCount, -1.0);
        running = true;
    }
    return laps;
}
