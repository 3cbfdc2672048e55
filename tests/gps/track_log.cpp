/*
 * Runs the gps-track generator through the shell and parses the truth lines it prints into a
 * TrackTruth. The NMEA log it wrote is read back into fixes. TrackLog_generate quotes each
 * argument, runs the command under a time limit and passes each output line to parseTruthLine.
 * TrackLog_readNmea checks each sentence's checksum and splits it into fields. It takes a fix from
 * each RMC, which must be followed by a GGA of the same time. Both return an empty string on
 * success, else the first fault as text.
 */
#include "tests/gps/track_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

// Wraps text in single quotes for the shell; an embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
static std::string quoted(const std::string &text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Dispatches on the first word and returns false when the fields after it do not parse, which
// stops TrackLog_generate at that line. A gap line is accepted and ignored, and any unknown word
// is refused.
static bool parseTruthLine(const std::string &line, TrackTruth *truth)
{
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "start_utc")
        return (bool)(in >> truth->startEpochS);
    if (kind == "line") {
        TruthLineEnds ends;
        in >> ends.sector >> ends.lat1 >> ends.lon1 >> ends.lat2 >> ends.lon2;
        truth->lines.push_back(ends);
        return (bool)in;
    }
    if (kind == "crossing") {
        TruthCrossingTime crossing;
        std::string way;
        in >> crossing.sector >> crossing.epochS >> way;
        crossing.forward = way == "forward";
        truth->crossings.push_back(crossing);
        // The direction must be spelled forward or backward; any other word fails the line even
        // when the numbers read.
        return (bool)in && (way == "forward" || way == "backward");
    }
    if (kind == "lap") {
        TruthLapTime lap;
        in >> lap.lap >> lap.startEpochS >> lap.timeS;
        truth->laps.push_back(lap);
        return (bool)in;
    }
    if (kind == "split") {
        TruthSplit split;
        in >> split.lap >> split.sector >> split.timeS;
        truth->splits.push_back(split);
        return (bool)in;
    }
    if (kind == "fixes")
        return (bool)(in >> truth->fixes);
    return kind == "gap";
}

std::string TrackLog_generate(const std::vector<std::string> &arguments, const std::string &nmeaPath, TrackTruth *truth)
{
    // A generator that hangs fails the test instead of holding it up.
    std::string command = "timeout 60 " + quoted(GPS_TRACK_PATH);
    for (const std::string &argument : arguments)
        command += " " + quoted(argument);
    command += " " + quoted(nmeaPath) + " 2>&1";
    // A nonzero status, including timeout's own when the limit runs out, ends the call with the
    // captured output as the reason.
    int status = -1;
    std::string output = Shell_run(command, &status);
    if (status != 0)
        return "gps-track failed (" + std::to_string(status) + "): " + output;
    *truth = TrackTruth();
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (!parseTruthLine(line, truth))
            return "unreadable line from gps-track: " + line;
    // fixes starts at -1, so output without a fixes line is refused just like output with no line
    // ends.
    if (truth->lines.empty() || truth->fixes < 0)
        return "gps-track printed no lines or fix count: " + output;
    return "";
}

// Accepts only $body*HH with the star exactly two characters before the end. The XOR of every byte
// between $ and * must equal the two hex digits. Body is set to the text between them.
static bool checksumRight(const std::string &sentence, std::string *body)
{
    size_t star = sentence.rfind('*');
    if (sentence.size() < 4 || sentence[0] != '$' || star == std::string::npos || star + 3 != sentence.size())
        return false;
    unsigned sum = 0;
    for (size_t i = 1; i < star; i++)
        sum ^= (unsigned char)sentence[i];
    *body = sentence.substr(1, star - 1);
    return strtoul(sentence.c_str() + star + 1, nullptr, 16) == sum;
}

// Splits on commas and keeps empty fields; getline yields nothing after a final comma, so that
// empty field is added by hand: A,,B, gives A, empty, B, empty.
static std::vector<std::string> fields(const std::string &body)
{
    std::vector<std::string> result;
    std::string field;
    std::istringstream in(body);
    while (std::getline(in, field, ','))
        result.push_back(field);
    if (!body.empty() && body.back() == ',')
        result.push_back("");
    return result;
}

// "ddmm.mmmm" with its hemisphere, to signed degrees.
static double angle(const std::string &text, const std::string &hemisphere, int degreeDigits)
{
    // degreeDigits is 2 for latitude and 3 for longitude; for example 4807.038 with N gives 48 +
    // 7.038/60 = 48.1173 degrees.
    double degrees = atof(text.substr(0, degreeDigits).c_str());
    double minutes = atof(text.substr(degreeDigits).c_str());
    double value = degrees + minutes / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

// time is hhmmss with optional fractions and date is ddmmyy. The year is read as 2000 + yy, since
// tm_year counts from 1900. timegm takes the fields as UTC, and the fraction after the sixth
// character is added back.
static double epochOf(const std::string &time, const std::string &date)
{
    struct tm utc = {};
    utc.tm_hour = atoi(time.substr(0, 2).c_str());
    utc.tm_min = atoi(time.substr(2, 2).c_str());
    utc.tm_sec = atoi(time.substr(4, 2).c_str());
    utc.tm_mday = atoi(date.substr(0, 2).c_str());
    utc.tm_mon = atoi(date.substr(2, 2).c_str()) - 1;
    utc.tm_year = atoi(date.substr(4, 2).c_str()) + 100;
    return (double)timegm(&utc) + atof(time.substr(6).c_str());
}

std::string TrackLog_readNmea(const std::string &path, std::vector<NmeaLogFix> *fixes)
{
    std::ifstream in(path);
    if (!in)
        return "cannot open " + path;
    fixes->clear();
    std::string line, body, rmcTime;
    while (std::getline(in, line)) {
        // Drops a carriage return so lines ending in CRLF checksum the same as lines ending in LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!checksumRight(line, &body))
            return "bad sentence or checksum: " + line;
        std::vector<std::string> f = fields(body);
        if (f[0] == "GPRMC") {
            // Field 1 is the time, field 2 the status (A for a valid fix) and field 9 the date,
            // which epochOf needs as six digits.
            if (f.size() < 10 || f[2] != "A" || f[1].size() < 6 || f[9].size() != 6)
                return "malformed RMC: " + line;
            // rmcTime holds the time of an RMC still waiting for its GGA; a second RMC before that
            // GGA is refused.
            if (!rmcTime.empty())
                return "RMC without its GGA: " + line;
            NmeaLogFix fix;
            fix.epochS = epochOf(f[1], f[9]);
            fix.latitudeDeg = angle(f[3], f[4], 2);
            fix.longitudeDeg = angle(f[5], f[6], 3);
            // Speed comes in knots, 1852 m per hour each, so 10 knots gives 5.144 m/s.
            fix.speedMps = atof(f[7].c_str()) * 1852.0 / 3600.0;
            fix.trackDeg = atof(f[8].c_str());
            fixes->push_back(fix);
            rmcTime = f[1];
        } else if (f[0] == "GPGGA") {
            // The GGA must carry the pending RMC's time and fix quality 1.
            if (f.size() < 10 || f[1] != rmcTime || f[6] != "1")
                return "GGA not matching its RMC: " + line;
            rmcTime.clear();
        } else {
            return "unexpected sentence: " + line;
        }
    }
    // A log that ends on an RMC with no GGA after it is still accepted.
    return "";
}
