// Test side of the GPS track generator: runs gps-track, reads the true
// crossings and laps it prints, and reads the NMEA log it wrote with a
// small reader of its own (RMC gives time, position, speed and track).
#pragma once
#include <string>
#include <vector>

struct TruthLineEnds {
    int sector;  // 0 the start/finish line
    double lat1, lon1, lat2, lon2;
};

struct TruthLapTime {
    int lap;
    double startEpochS;
    double timeS;
};

struct TruthSplit {
    int lap;
    int sector;
    double timeS;
};

struct TruthCrossingTime {
    int sector;
    double epochS;
    bool forward;
};

struct TrackTruth {
    double startEpochS = 0.0;
    std::vector<TruthLineEnds> lines;
    std::vector<TruthCrossingTime> crossings;
    std::vector<TruthLapTime> laps;
    std::vector<TruthSplit> splits;
    long fixes = -1;
};

struct NmeaLogFix {
    double epochS;
    double latitudeDeg;
    double longitudeDeg;
    double speedMps;
    double trackDeg;
};

// Runs gps-track with the arguments, writing the log to nmeaPath. Returns an
// empty string on success, else what went wrong.
std::string TrackLog_generate(const std::vector<std::string> &arguments, const std::string &nmeaPath, TrackTruth *truth);

// The fixes of an NMEA log, from its RMC sentences. Returns an empty string
// on success, else the first fault found (a bad checksum, a malformed
// sentence, an RMC without its GGA).
std::string TrackLog_readNmea(const std::string &path, std::vector<NmeaLogFix> *fixes);
