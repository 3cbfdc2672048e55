// Command line of gps-track.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct TrackGap {
    double fromS;      // from the first fix
    double durationS;
};

struct TrackReverse {
    int lap;           // right after the start/finish crossing that begins this lap
    double pastM;      // how far past the line the car stops before backing up
};

struct TrackLapFactor {
    int lap;
    double factor;
};

struct TrackOptions {
    double centreLatDeg = 48.0;
    double centreLonDeg = 11.0;
    double radiusM = 100.0;
    double straightM = 0.0;
    int laps = 3;
    double speedKmh = 100.0;
    double bendSpeedKmh = -1.0;  // negative: the straights' speed
    double reverseSpeedKmh = 10.0;
    double startOffsetM = 50.0;
    double runOutM = 20.0;
    std::string startUtc = "2026-06-01T10:00:00";
    int rateHz = 10;
    double lineHalfWidthM = 15.0;
    double minLapS = 20.0;
    std::vector<double> sectorFractions;
    std::vector<TrackLapFactor> lapFactors;
    std::vector<TrackGap> gaps;
    std::vector<TrackReverse> reverses;
    std::string nmeaPath;
};

// Parses argv; on an error prints it on standard error and returns 0.
// Sets *helpAsked for --help.
int TrackOptions_parse(int argc, char **argv, TrackOptions *options, int *helpAsked);

void TrackOptions_printUsage(FILE *stream);
