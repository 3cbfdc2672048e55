/*
 * Works out the stadium's geometry and the drive's timeline from formulas alone. partStarts and
 * partOf split a lap into five parts, and Course_at applies the formula of the part that a
 * distance falls in. Drive_forward cuts a stretch at each boundary that Course_nextBoundary finds,
 * so each piece that addPiece appends keeps one speed. Pieces must be appended in time order, each
 * starting at drive->endS, because Drive_at finds the piece for a time by binary search.
 */
#include "course.h"

#include <cmath>

double Course_length(const Course *course)
{
    return 2.0 * course->straightM + 2.0 * M_PI * course->radiusM;
}

// Where each part of a lap begins: half the southern straight, the eastern
// bend, the northern straight, the western bend, the southern straight's
// other half; then the lap's end.
static void partStarts(const Course *course, double starts[6])
{
    // Example with straight 200 m and radius 100 m: bend is 314.16 m, so the starts are 0, 100,
    // 414.16, 614.16, 928.32 and 1028.32.
    double half = course->straightM / 2.0, bend = M_PI * course->radiusM;
    starts[0] = 0.0;
    starts[1] = half;
    starts[2] = half + bend;
    starts[3] = 3.0 * half + bend;
    starts[4] = 3.0 * half + 2.0 * bend;
    starts[5] = Course_length(course);
}

static double withinLap(const Course *course, double distanceM)
{
    double length = Course_length(course);
    // fmod keeps the sign of distanceM, so -10 m on a 1028.32 m lap gives -10, which is moved up
    // to 1018.32.
    double u = std::fmod(distanceM, length);
    if (u < 0.0)
        u += length;
    // A distance a hair below a lap's end can round up to the length itself.
    return u < length ? u : 0.0;
}

static int partOf(const Course *course, double u)
{
    double starts[6];
    partStarts(course, starts);
    // The highest part whose start u has reached wins. On a circle (straight 0) starts 0 and 1 are
    // both 0 and starts 2 and 3 both equal a bend, so the zero-length straights 0 and 2 are never
    // returned.
    for (int part = 4; part > 0; part--)
        if (u >= starts[part])
            return part;
    return 0;
}

int Course_onBend(const Course *course, double distanceM)
{
    int part = partOf(course, withinLap(course, distanceM));
    return part == 1 || part == 3;
}

void Course_at(const Course *course, double distanceM, CourseXY *position, CourseXY *heading)
{
    double starts[6];
    partStarts(course, starts);
    double u = withinLap(course, distanceM);
    double half = course->straightM / 2.0, r = course->radiusM;
    int part = partOf(course, u);
    // along is the distance into the part; on a bend, angle is the arc swept in radians.
    double along = u - starts[part];
    double angle = along / r;
    switch (part) {
    case 0:
        *position = {along, -r};
        *heading = {1.0, 0.0};
        break;
    // Eastern bend, centred at (half, 0): angle 0 is its southern end heading east, angle π its
    // northern end heading west.
    case 1:
        *position = {half + r * std::sin(angle), -r * std::cos(angle)};
        *heading = {std::cos(angle), std::sin(angle)};
        break;
    case 2:
        *position = {half - along, r};
        *heading = {-1.0, 0.0};
        break;
    // Western bend, centred at (-half, 0): from its northern end heading west round to its
    // southern end.
    case 3:
        *position = {-half - r * std::sin(angle), r * std::cos(angle)};
        *heading = {-std::cos(angle), -std::sin(angle)};
        break;
    default:
        *position = {-half + along, -r};
        *heading = {1.0, 0.0};
        break;
    }
}

double Course_nextBoundary(const Course *course, double distanceM)
{
    double starts[6];
    partStarts(course, starts);
    double length = starts[5];
    // lapStart is the beginning of the lap holding distanceM; it is negative on the out-lap.
    double lapStart = std::floor(distanceM / length) * length;
    // Rounding must not make a boundary just passed the next one: the next
    // is at least a nanometre ahead (and always found within two laps).
    const double EPSILON_M = 1e-9;
    // Boundaries are tried in increasing order. At exactly 100 m in the example above, 100 is not
    // past 100 + EPSILON_M, so 414.16 is returned.
    for (int lap = 0;; lap++)
        for (int i = 0; i < 6; i++)
            if (lapStart + lap * length + starts[i] > distanceM + EPSILON_M)
                return lapStart + lap * length + starts[i];
}

static double lapFactor(const Drive *drive, double distanceM)
{
    // [0, L) is lap 1 and any negative distance is lap 0, the out-lap; with L = 1000, 1500 m is
    // lap 2.
    long lap = distanceM < 0.0 ? 0 : (long)std::floor(distanceM / Course_length(&drive->course)) + 1;
    return lap < (long)drive->lapFactor.size() ? drive->lapFactor[lap] : 1.0;
}

static void addPiece(Drive *drive, double fromM, double toM, double speedMps)
{
    DrivePiece piece;
    piece.startS = drive->endS;
    // When backing up, toM - fromM and speedMps are both negative, so the duration stays positive.
    piece.durationS = (toM - fromM) / speedMps;
    piece.fromM = fromM;
    piece.toM = toM;
    piece.speedMps = speedMps;
    drive->pieces.push_back(piece);
    drive->endS += piece.durationS;
}

void Drive_forward(Drive *drive, double fromM, double toM)
{
    double at = fromM;
    // Each piece ends at a bend or lap boundary, so speed and lap factor stay constant within it;
    // its middle is classified because its ends sit on boundaries.
    while (at < toM) {
        double next = Course_nextBoundary(&drive->course, at);
        if (next > toM)
            next = toM;
        double middle = (at + next) / 2.0;
        double speed = Course_onBend(&drive->course, middle) ? drive->bendSpeedMps : drive->straightSpeedMps;
        addPiece(drive, at, next, speed * lapFactor(drive, middle));
        at = next;
    }
}

void Drive_backward(Drive *drive, double fromM, double toM, double speedMps)
{
    addPiece(drive, fromM, toM, -speedMps);
}

int Drive_at(const Drive *drive, double timeS, double *distanceM, double *speedMps)
{
    // timeS equal to endS is accepted and falls in the last piece.
    if (drive->pieces.empty() || timeS < 0.0 || timeS > drive->endS)
        return 0;
    // Pieces are in time order: the last one that has begun.
    size_t low = 0, high = drive->pieces.size();
    // The search keeps pieces[low].startS <= timeS, given that the first piece starts no later
    // than timeS.
    while (high - low > 1) {
        size_t middle = (low + high) / 2;
        if (drive->pieces[middle].startS <= timeS)
            low = middle;
        else
            high = middle;
    }
    const DrivePiece &piece = drive->pieces[low];
    *distanceM = piece.fromM + piece.speedMps * (timeS - piece.startS);
    *speedMps = piece.speedMps;
    return 1;
}
