// NMEA 0183 sentences of one fix, as a GPS receiver sends them: RMC (time,
// date, position, speed, track) and GGA (position with a 3D fix).
#pragma once
#include <cstdint>
#include <string>

struct NmeaFix {
    int64_t epochCentiseconds;  // receiver's UTC time, hundredths of a second since 1970
    double latitudeDeg;
    double longitudeDeg;
    double speedMps;
    double trackDeg;            // course over ground, degrees from true north
};

// "$" + body + "*" + checksum + CR LF.
std::string Nmea_sentence(const std::string &body);

// The RMC and GGA sentences of the fix, in that order.
std::string Nmea_fixSentences(const NmeaFix *fix);
