/*
 * Reads the command line into TrackOptions. TrackOptions_parse walks argv, takes the one argument
 * that does not begin with "--" as the NMEA path, and passes each "--name value" pair to
 * applyOption. applyOption parses and range-checks the value into its field and returns 1, 0 for a
 * bad value, or -1 for an unknown name; repeatable options append to their vectors in the order
 * given. A check that involves two options runs only after every argument has been read.
 */
#include "track_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

void TrackOptions_printUsage(FILE *stream)
{
    // Printed by main for --help.
    fputs("Usage: gps-track [OPTIONS] NMEA_FILE\n"
          "Writes the NMEA log (RMC and GGA per fix, receiver UTC times) of a car\n"
          "driving laps of a known closed course, and prints on standard output the\n"
          "true crossing times, laps and splits worked out from the course itself.\n"
          "\n"
          "The course is a stadium: two straights joined by two half circles (a\n"
          "circle when the straights have no length), driven counter-clockwise.\n"
          "The start/finish line crosses the middle of the southern straight,\n"
          "north to south (a circle's southernmost point). The drive begins\n"
          "--start-offset metres before the line, crosses it to begin lap 1, drives\n"
          "--laps laps and ends --run-out metres after the last crossing. Speeds\n"
          "change at once where a straight meets a bend and where a lap begins.\n"
          "\n"
          "Course and drive:\n"
          "  --centre LAT,LON      centre of the course, degrees (48,11)\n"
          "  --radius M            radius of the bends, metres (100)\n"
          "  --straight M          length of each straight, metres (0: a circle)\n"
          "  --laps N              whole laps after the first crossing (3)\n"
          "  --speed KMH           speed on the straights (100)\n"
          "  --bend-speed KMH      speed in the bends (the straights' speed)\n"
          "  --lap-factor N:F      speeds of lap N times F, e.g. 2:1.02 drives lap 2\n"
          "                        2 % faster everywhere; lap 0 is the out-lap\n"
          "                        (repeatable)\n"
          "  --start-offset M      metres before the line where the drive begins (50)\n"
          "  --run-out M           metres driven after the last crossing (20)\n"
          "  --reverse N:M         right after the crossing that begins lap N, the car\n"
          "                        drives M metres on, backs up 2M metres over the line\n"
          "                        at --reverse-speed, and drives on (repeatable)\n"
          "  --reverse-speed KMH   speed backing up (10)\n"
          "\n"
          "Lines:\n"
          "  --sector F            a sector line at fraction F (0..1) of the lap after\n"
          "                        the start/finish line (repeatable, in order)\n"
          "  --line-half-width M   the lines reach M metres each side of the course (15)\n"
          "  --min-lap S           the laps printed ignore crossings less than S\n"
          "                        seconds after a lap began, as a lap timer does (20)\n"
          "\n"
          "Fixes:\n"
          "  --rate HZ             fixes per second: 1, 2, 4, 5, 10, 20, 25 or 50 (10)\n"
          "  --start-utc TIME      UTC time of the first fix, YYYY-MM-DDTHH:MM:SS\n"
          "                        (2026-06-01T10:00:00)\n"
          "  --gap T:D             no fixes from T to T+D seconds after the first fix,\n"
          "                        as when the receiver loses its fix (repeatable)\n"
          "\n"
          "Standard output, one item a line, times in seconds with 6 decimals:\n"
          "  start_utc EPOCH                  the first fix's time, seconds since 1970\n"
          "  line 0 LAT1 LON1 LAT2 LON2       the start/finish line's ends, degrees\n"
          "  line K LAT1 LON1 LAT2 LON2       sector line K (from 1)\n"
          "  crossing K EPOCH forward|backward   every crossing of line K\n"
          "  lap N EPOCH_START TIME           each lap a correct timer reports\n"
          "  split N K TIME                   lap N's split at sector line K\n"
          "  gap EPOCH_FROM EPOCH_TO          fixes left out\n"
          "  fixes COUNT                      fixes written\n"
          "\n"
          "  --help                show this text\n",
          stream);
}

static int parseNumber(const char *text, double *value)
{
    // errno is reset because strtod only sets it on a range error. end == text rejects an empty
    // string, *end rejects trailing text such as "12abc", and isfinite rejects "inf" and "nan";
    // "1e400" fails on ERANGE.
    errno = 0;
    char *end = nullptr;
    double parsed = strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed))
        return 0;
    *value = parsed;
    return 1;
}

// "A<separator>B" as two numbers.
static int parsePair(const char *text, char separator, double *first, double *second)
{
    // Splits at the first separator: "2:1.02" gives 2 and 1.02, while "1:2:3" fails because "2:3"
    // is not a number, and ":5" fails on the empty head.
    const char *mark = strchr(text, separator);
    if (mark == nullptr)
        return 0;
    std::string head(text, mark - text);
    return parseNumber(head.c_str(), first) && parseNumber(mark + 1, second);
}

static int wholeNumber(double value, int minimum, int maximum)
{
    // 3.0 passes and 3.5 fails; the bounds are inclusive.
    return value == std::floor(value) && value >= minimum && value <= maximum;
}

static int rateAllowed(double rate)
{
    // The rate must divide 100 so that each fix falls on a whole centisecond, which leaves 1, 2,
    // 4, 5, 10, 20, 25 and 50. Short-circuiting means the cast only runs on a whole number in
    // range.
    return wholeNumber(rate, 1, 50) && 100 % (int)rate == 0;
}

// Applies one option with its value. Returns 0 when the value is wrong.
static int applyOption(const char *name, const char *value, TrackOptions *options)
{
    double a = 0.0, b = 0.0;
    // Values are parsed straight into the fields, before the range checks. On failure parsing
    // stops and main exits, so a half-checked value is never used. A latitude under 80 degrees
    // keeps the cosine in toGeo well away from zero.
    if (strcmp(name, "--centre") == 0)
        return parsePair(value, ',', &options->centreLatDeg, &options->centreLonDeg) &&
               std::fabs(options->centreLatDeg) < 80.0 && std::fabs(options->centreLonDeg) <= 180.0;
    if (strcmp(name, "--radius") == 0)
        return parseNumber(value, &options->radiusM) && options->radiusM >= 5.0 && options->radiusM <= 10000.0;
    if (strcmp(name, "--straight") == 0)
        return parseNumber(value, &options->straightM) && options->straightM >= 0.0 && options->straightM <= 10000.0;
    // The comma expression stores the count only after it has passed, and yields 1 so the chain
    // succeeds.
    if (strcmp(name, "--laps") == 0)
        return parseNumber(value, &a) && wholeNumber(a, 0, 1000) && ((options->laps = (int)a), 1);
    if (strcmp(name, "--speed") == 0)
        return parseNumber(value, &options->speedKmh) && options->speedKmh > 0.0 && options->speedKmh <= 500.0;
    if (strcmp(name, "--bend-speed") == 0)
        return parseNumber(value, &options->bendSpeedKmh) && options->bendSpeedKmh > 0.0 && options->bendSpeedKmh <= 500.0;
    if (strcmp(name, "--reverse-speed") == 0)
        return parseNumber(value, &options->reverseSpeedKmh) && options->reverseSpeedKmh > 0.0 && options->reverseSpeedKmh <= 100.0;
    if (strcmp(name, "--lap-factor") == 0) {
        // Lap 0 to 1000, factor strictly between 0.1 and 10; repeats are all kept, and the later
        // one wins in planDrive.
        if (!parsePair(value, ':', &a, &b) || !wholeNumber(a, 0, 1000) || !(b > 0.1 && b < 10.0))
            return 0;
        options->lapFactors.push_back(TrackLapFactor{(int)a, b});
        return 1;
    }
    if (strcmp(name, "--start-offset") == 0)
        return parseNumber(value, &options->startOffsetM) && options->startOffsetM > 0.0;
    if (strcmp(name, "--run-out") == 0)
        return parseNumber(value, &options->runOutM) && options->runOutM >= 0.0;
    if (strcmp(name, "--reverse") == 0) {
        // Lap 1 upward, since the out-lap has no crossing that begins it; 1 mm to 1000 m past the
        // line.
        if (!parsePair(value, ':', &a, &b) || !wholeNumber(a, 1, 1000) || !(b > 0.0 && b <= 1000.0))
            return 0;
        options->reverses.push_back(TrackReverse{(int)a, b});
        return 1;
    }
    // A fraction strictly inside (0, 1) keeps a sector line off the start/finish line.
    if (strcmp(name, "--sector") == 0)
        return parseNumber(value, &a) && a > 0.0 && a < 1.0 && (options->sectorFractions.push_back(a), 1);
    if (strcmp(name, "--line-half-width") == 0)
        return parseNumber(value, &options->lineHalfWidthM) && options->lineHalfWidthM > 0.0;
    if (strcmp(name, "--min-lap") == 0)
        return parseNumber(value, &options->minLapS) && options->minLapS >= 0.0;
    if (strcmp(name, "--rate") == 0)
        return parseNumber(value, &a) && rateAllowed(a) && ((options->rateHz = (int)a), 1);
    if (strcmp(name, "--start-utc") == 0) {
        // Kept as text; main checks it with parseUtc.
        options->startUtc = value;
        return 1;
    }
    if (strcmp(name, "--gap") == 0) {
        // A gap may start at 0 and must last longer than 0; gaps may overlap.
        if (!parsePair(value, ':', &a, &b) || a < 0.0 || b <= 0.0)
            return 0;
        options->gaps.push_back(TrackGap{a, b});
        return 1;
    }
    // -1 lets the caller tell an unknown name from a bad value.
    return -1;
}

int TrackOptions_parse(int argc, char **argv, TrackOptions *options, int *helpAsked)
{
    *helpAsked = 0;
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        // --help ends parsing at once, so later arguments are not read; an error in an earlier
        // option has already returned 0.
        if (strcmp(argument, "--help") == 0) {
            *helpAsked = 1;
            return 1;
        }
        // Any argument not starting with "--" is the NMEA path, even a lone "-".
        if (strncmp(argument, "--", 2) != 0) {
            if (!options->nmeaPath.empty()) {
                fprintf(stderr, "gps-track: one NMEA file only: %s\n", argument);
                return 0;
            }
            options->nmeaPath = argument;
            continue;
        }
        // Every option takes a value, so an option cannot be the last argument.
        if (i + 1 >= argc) {
            fprintf(stderr, "gps-track: %s needs a value\n", argument);
            return 0;
        }
        int applied = applyOption(argument, argv[i + 1], options);
        if (applied < 0) {
            fprintf(stderr, "gps-track: unknown option %s\n", argument);
            return 0;
        }
        if (applied == 0) {
            fprintf(stderr, "gps-track: bad value for %s: %s\n", argument, argv[i + 1]);
            return 0;
        }
        // Steps over the value just consumed.
        i++;
    }
    if (options->nmeaPath.empty()) {
        fprintf(stderr, "gps-track: no NMEA file given (see --help)\n");
        return 0;
    }
    // Checked after all arguments, so the order of --radius and --line-half-width does not matter.
    // A half-width below the radius keeps each line's inner end short of the centre of the bend.
    if (options->lineHalfWidthM >= options->radiusM) {
        fprintf(stderr, "gps-track: --line-half-width must be less than --radius\n");
        return 0;
    }
    return 1;
}
