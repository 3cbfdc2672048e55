/*
 * Formats one fix as NMEA text. Nmea_fixSentences builds the time, date, angle and speed fields
 * and the RMC and GGA bodies, and Nmea_sentence frames each body with its checksum.
 */
#include "nmea_out.h"

#include <cmath>
#include <cstdio>
#include <ctime>

std::string Nmea_sentence(const std::string &body)
{
    // The checksum is the XOR of every body byte, written as two uppercase hex digits.
    unsigned checksum = 0;
    for (unsigned char c : body)
        checksum ^= c;
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
    return "$" + body + tail;
}

// "ddmm.mmmmmm,N" or "dddmm.mmmmmm,E": six decimals of a minute are under
// 2 mm, so the log's rounding does not blur a lap time.
static std::string angle(double degrees, int degreeDigits, char positive, char negative)
{
    // Rounding the whole angle to micro-minutes first lets a carry reach the minutes and degrees:
    // 48.5 degrees gives 2910000000, which prints as "4830.000000,N".
    long long microMinutes = std::llround(std::fabs(degrees) * 60.0e6);
    long long whole = microMinutes / 60000000LL;
    long long rest = microMinutes % 60000000LL;
    char text[40];
    snprintf(text, sizeof text, "%0*lld%02lld.%06lld,%c", degreeDigits, whole, rest / 1000000LL, rest % 1000000LL,
             degrees < 0.0 ? negative : positive);
    return text;
}

static int hundredths(const NmeaFix *fix, struct tm *utc)
{
    // The time splits into whole seconds, broken down as UTC, and hundredths.
    time_t seconds = (time_t)(fix->epochCentiseconds / 100);
    gmtime_r(&seconds, utc);
    return (int)(fix->epochCentiseconds % 100);
}

std::string Nmea_fixSentences(const NmeaFix *fix)
{
    struct tm utc;
    int centis = hundredths(fix, &utc);
    char time[48], date[48];
    snprintf(time, sizeof time, "%02d%02d%02d.%02d", utc.tm_hour, utc.tm_min, utc.tm_sec, centis);
    // tm_mon counts from 0 and the year is printed with two digits.
    snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    std::string latitude = angle(fix->latitudeDeg, 2, 'N', 'S');
    std::string longitude = angle(fix->longitudeDeg, 3, 'E', 'W');

    char numbers[64];
    // m/s to knots: 27.78 m/s (100 km/h) gives 54.000.
    snprintf(numbers, sizeof numbers, "%.3f,%.2f", fix->speedMps * 3600.0 / 1852.0, fix->trackDeg);
    std::string rmc = std::string("GPRMC,") + time + ",A," + latitude + "," + longitude + "," + numbers + "," + date + ",,,A";
    // Quality 1 (GPS fix), 10 satellites, HDOP 0.9, altitude 500 m, geoid 47 m.
    std::string gga = std::string("GPGGA,") + time + "," + latitude + "," + longitude + ",1,10,0.9,500.0,M,47.0,M,,";
    return Nmea_sentence(rmc) + Nmea_sentence(gga);
}
