// gps-track: writes the NMEA log of a car driving laps of a known course,
// with the true crossing times beside it, for testing lap timing and the
// GPS client without a receiver or a track. See TrackOptions_printUsage.
//
// It works from the course alone: positions and crossing times come from
// the drive's formulas, never from the fixes it writes.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "course.h"
#include "nmea_out.h"
#include "track_options.h"
#include "truth.h"

// Bad arguments exit with 2; a failed write exits with 1.
static const int EXIT_USAGE = 2;
static const int EXIT_FAILED = 1;
// Mean Earth radius (IUGG), metres.
static const double EARTH_RADIUS_M = 6371008.8;

struct GeoPoint {
    double latitudeDeg;
    double longitudeDeg;
};

// Metres east and north of the centre to degrees, on a sphere: north by the
// meridian's arc, east along the point's own parallel.
static GeoPoint toGeo(const TrackOptions *options, CourseXY point)
{
    GeoPoint geo;
    // y / R is the arc in radians along the meridian; 1000 m north adds about 0.008993 degrees.
    geo.latitudeDeg = options->centreLatDeg + point.y / EARTH_RADIUS_M * 180.0 / M_PI;
    // The parallel's radius uses the point's own latitude rather than the centre's.
    double parallelRadius = EARTH_RADIUS_M * std::cos(geo.latitudeDeg * M_PI / 180.0);
    geo.longitudeDeg = options->centreLonDeg + point.x / parallelRadius * 180.0 / M_PI;
    return geo;
}

static double kmhToMps(double kmh)
{
    return kmh * 1000.0 / 3600.0;
}

static void planDrive(const TrackOptions *options, Drive *drive)
{
    drive->course = Course{options->radiusM, options->straightM};
    drive->straightSpeedMps = kmhToMps(options->speedKmh);
    // A bend speed that is not above 0 falls back to the straights' speed.
    drive->bendSpeedMps = kmhToMps(options->bendSpeedKmh > 0.0 ? options->bendSpeedKmh : options->speedKmh);
    // The table grows with 1.0 up to the lap named; a later factor for the same lap overwrites an
    // earlier one.
    for (const TrackLapFactor &factor : options->lapFactors) {
        if ((int)drive->lapFactor.size() <= factor.lap)
            drive->lapFactor.resize(factor.lap + 1, 1.0);
        drive->lapFactor[factor.lap] = factor.factor;
    }
    // endS must be 0 before the first piece, so that piece times count from the first fix.
    drive->endS = 0.0;
    double length = Course_length(&drive->course);
    // The drive begins on the out-lap, at a negative distance before the line.
    double at = -options->startOffsetM;
    for (const TrackReverse &reverse : options->reverses) {
        // line is the crossing that begins lap N. With L = 1000, lap 2 and 30 m, the car drives to
        // 1030, backs up to 970, then goes on from 970.
        double line = (reverse.lap - 1) * length;
        // Skips a reverse whose forward point the drive has already passed (for example, one
        // listed after a later lap) or one beyond the last lap.
        if (line + reverse.pastM <= at || reverse.lap > options->laps)
            continue;
        Drive_forward(drive, at, line + reverse.pastM);
        Drive_backward(drive, line + reverse.pastM, line - reverse.pastM, kmhToMps(options->reverseSpeedKmh));
        at = line - reverse.pastM;
    }
    // The last crossing is at laps * L; the run-out is driven past it.
    Drive_forward(drive, at, options->laps * length + options->runOutM);
}

static std::vector<TruthLine> timingLines(const TrackOptions *options, const Course *course)
{
    std::vector<TruthLine> lines;
    lines.push_back(TruthLine{0, 0.0});
    for (size_t k = 0; k < options->sectorFractions.size(); k++)
        lines.push_back(TruthLine{(int)k + 1, options->sectorFractions[k] * Course_length(course)});
    return lines;
}

// A line's two ends: across the course, first on the right (outside) of
// the direction of travel, then on the left.
static void printLine(const TrackOptions *options, const Course *course, const TruthLine &line)
{
    CourseXY at, heading;
    Course_at(course, line.distanceM, &at, &heading);
    double w = options->lineHalfWidthM;
    // left is the heading turned 90 degrees counter-clockwise, so the first end (minus left) lies
    // on the right, outside the counter-clockwise course.
    CourseXY left = {-heading.y, heading.x};
    GeoPoint first = toGeo(options, CourseXY{at.x - w * left.x, at.y - w * left.y});
    GeoPoint second = toGeo(options, CourseXY{at.x + w * left.x, at.y + w * left.y});
    printf("line %d %.9f %.9f %.9f %.9f\n", line.sector, first.latitudeDeg, first.longitudeDeg, second.latitudeDeg,
           second.longitudeDeg);
}

static int inGap(const TrackOptions *options, double timeS)
{
    for (const TrackGap &gap : options->gaps)
        if (timeS >= gap.fromS && timeS < gap.fromS + gap.durationS)
            return 1;
    return 0;
}

// Writes every fix of the drive; returns how many, or -1 on a write error.
static long writeFixes(const TrackOptions *options, const Drive *drive, long long startEpoch, FILE *out)
{
    long written = 0;
    // rateAllowed makes the rate divide 100; 25 Hz gives 4 centiseconds per fix.
    int centisPerFix = 100 / options->rateHz;
    for (long k = 0;; k++) {
        // Times come from whole centiseconds, so no rounding error builds up over the fixes.
        long long centis = (long long)k * centisPerFix;
        double timeS = centis / 100.0;
        double distance = 0.0, speed = 0.0;
        // The loop ends once the drive is over; a fix in a gap is skipped, but k still advances,
        // so later fixes keep their times.
        if (!Drive_at(drive, timeS, &distance, &speed))
            break;
        if (inGap(options, timeS))
            continue;
        CourseXY position, heading;
        Course_at(&drive->course, distance, &position, &heading);
        GeoPoint geo = toGeo(options, position);
        // While backing up the heading is flipped, so the track points the way the car moves and
        // the speed is given unsigned.
        double sign = speed < 0.0 ? -1.0 : 1.0;
        // atan2(east, north) is the bearing clockwise from north: a heading of (1, 0) gives 90; a
        // negative result is moved into [0, 360).
        double track = std::atan2(sign * heading.x, sign * heading.y) * 180.0 / M_PI;
        NmeaFix fix = {startEpoch * 100 + centis, geo.latitudeDeg, geo.longitudeDeg, std::fabs(speed),
                       track < 0.0 ? track + 360.0 : track};
        std::string sentences = Nmea_fixSentences(&fix);
        if (fwrite(sentences.data(), 1, sentences.size(), out) != sentences.size())
            return -1;
        written++;
    }
    return written;
}

static int parseUtc(const std::string &text, long long *epoch)
{
    struct tm utc = {};
    // The text must match the whole format, with nothing after the seconds; timegm reads the
    // fields as UTC.
    const char *end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    if (end == nullptr || *end != '\0')
        return 0;
    *epoch = (long long)timegm(&utc);
    return 1;
}

static void printTruth(const TrackOptions *options, const Drive *drive, long long startEpoch)
{
    std::vector<TruthLine> lines = timingLines(options, &drive->course);
    printf("start_utc %lld.000000\n", startEpoch);
    for (const TruthLine &line : lines)
        printLine(options, &drive->course, line);
    // Crossing and lap times are seconds from the first fix, so the start epoch is added when
    // printing.
    std::vector<TruthCrossing> crossings = Truth_crossings(drive, lines);
    for (const TruthCrossing &crossing : crossings)
        printf("crossing %d %.6f %s\n", crossing.sector, startEpoch + crossing.timeS,
               crossing.forward ? "forward" : "backward");
    int sectors = (int)options->sectorFractions.size();
    for (const TruthLap &lap : Truth_laps(crossings, sectors, options->minLapS)) {
        printf("lap %d %.6f %.6f\n", lap.lap, startEpoch + lap.startS, lap.timeS);
        for (int k = 0; k < sectors; k++)
            if (lap.splitS[k] >= 0.0)
                printf("split %d %d %.6f\n", lap.lap, k + 1, lap.splitS[k]);
    }
    for (const TrackGap &gap : options->gaps)
        printf("gap %.6f %.6f\n", startEpoch + gap.fromS, startEpoch + gap.fromS + gap.durationS);
}

int main(int argc, char **argv)
{
    TrackOptions options;
    int helpAsked = 0;
    if (!TrackOptions_parse(argc, argv, &options, &helpAsked))
        return EXIT_USAGE;
    if (helpAsked) {
        TrackOptions_printUsage(stdout);
        return 0;
    }
    long long startEpoch = 0;
    // --help is answered before the start time is checked.
    if (!parseUtc(options.startUtc, &startEpoch)) {
        fprintf(stderr, "gps-track: bad --start-utc: %s\n", options.startUtc.c_str());
        return EXIT_USAGE;
    }

    Drive drive;
    planDrive(&options, &drive);
    // Truth lines are printed only after the NMEA file has been written and closed without error.
    FILE *out = fopen(options.nmeaPath.c_str(), "w");
    if (out == nullptr) {
        perror(options.nmeaPath.c_str());
        return EXIT_FAILED;
    }
    long written = writeFixes(&options, &drive, startEpoch, out);
    // fclose is checked too, since a buffered write error may only show when the file is closed.
    if (fclose(out) != 0 || written < 0) {
        fprintf(stderr, "gps-track: could not write %s\n", options.nmeaPath.c_str());
        return EXIT_FAILED;
    }
    printTruth(&options, &drive, startEpoch);
    printf("fixes %ld\n", written);
    // A failed flush of standard output also exits with 1.
    return fflush(stdout) == 0 ? 0 : EXIT_FAILED;
}
