/*
 * Checks the program's outputs from outside: the init dump printed after "SSM_open()" on its
 * console, needle pixels in frames decoded from its recording, the rows of its CSV log, reports on
 * its standard error, and the rate line it prints. Needle checks place a test point with the
 * overlay's own dialLayout, Dial_point and Dial_angle and then test the colour there. The expected
 * position therefore follows from the reading and the dial's scale, not from a stored image. The
 * waiting check polls the console file through Rig_programOut, so it needs a program started by
 * the rig.
 */
#include "tests/support/run_checks.h"

#include <cstdlib>
#include <sstream>

#include <opencv2/videoio.hpp>

#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"
#include "tests/support/process.h"
#include "tests/support/test_clock.h"

// The simulator's bytes by address, written out: the simulator is the
// tests' independent view of the ECU.
const std::vector<std::string> RUN_FIXED_READINGS = {"--set", "0x0E=0x46", "--set", "0x0F=0x50", "--set", "0x10=100",
                                                     "--set", "0x24=128",  "--set", "0x08=130",  "--set", "0x12=65"};

// A function rather than a table: other files' tables are built from it
// before this file's tables would be.
std::vector<int> Run_initEcho(void)
{
    return {0x80, 0x10, 0xF0, 0x01, 0xBF, 0x40};
}

// The number of entries on the dump line after "SSM_open()". Run_initDump and Run_dumpIs both
// require exactly this many.
enum { DUMP_ENTRIES = 128 };

static const char SSM_OPEN_LINE[] = "SSM_open()\n";

// One entry "%x ": lower-case hex digits without a leading zero (a lone 0
// excepted), then one space. Returns the position after it, or npos.
static size_t Run_parseEntry(const std::string &line, size_t at, int *value)
{
    // Reads digits while they are hex and not upper case, so "3F " stops at once and fails.
    size_t end = at;
    while (end < line.size() && isxdigit((unsigned char)line[end]) && !isupper((unsigned char)line[end]))
        end++;
    size_t digits = end - at;
    // Accepts "0 " and "3f " (value 63, next position at+3) but rejects "00 ", "0a " and "100 ",
    // so every value lies in 0..255. A line that ends without the space also fails.
    if (digits == 0 || digits > 2 || (digits == 2 && line[at] == '0') || end >= line.size() || line[end] != ' ')
        return std::string::npos;
    *value = (int)strtol(line.substr(at, digits).c_str(), nullptr, 16);
    return end + 1;
}

std::vector<int> Run_initDump(const std::string &programOut)
{
    // Only the first "SSM_open()\n" is used. sizeof counts the terminating zero, hence the -1.
    size_t start = programOut.find(SSM_OPEN_LINE);
    if (start == std::string::npos)
        return {};
    size_t at = start + sizeof SSM_OPEN_LINE - 1;
    std::vector<int> entries;
    for (int i = 0; i < DUMP_ENTRIES; i++) {
        int value = 0;
        at = Run_parseEntry(programOut, at, &value);
        // One bad entry rejects the whole dump instead of returning the entries read so far.
        if (at == std::string::npos)
            return {};
        entries.push_back(value);
    }
    // The line must end right after the 128th entry's space, so a 129th entry also rejects it.
    if (at >= programOut.size() || programOut[at] != '\n')
        return {};
    return entries;
}

::testing::AssertionResult Run_dumpIs(const std::vector<int> &dump, const std::vector<int> &prefix, int zerosFrom)
{
    // Anything but a full dump fails, including the empty result Run_initDump gives for a missing
    // or malformed line.
    if (dump.size() != DUMP_ENTRIES)
        return ::testing::AssertionFailure() << "no well-formed dump of 128 entries";
    for (size_t i = 0; i < prefix.size(); i++)
        if (dump[i] != prefix[i])
            return ::testing::AssertionFailure() << "entry " << i << " is " << std::hex << dump[i] << ", expected "
                                                 << prefix[i];
    // Entries between prefix.size() and zerosFrom are not checked. Values are shown in hex and
    // positions in decimal.
    for (int i = zerosFrom; i < DUMP_ENTRIES; i++)
        if (dump[i] != 0)
            return ::testing::AssertionFailure() << "entry " << i << " is " << std::hex << dump[i]
                                                 << ", expected 0 from entry " << std::dec << zerosFrom << " on";
    return ::testing::AssertionSuccess();
}

cv::Mat Run_lastFrame(const std::string &path)
{
    // Returns an empty Mat when no frame decodes, as with a missing or unreadable file.
    std::vector<cv::Mat> last = Run_lastFrames(path, 1);
    return last.empty() ? cv::Mat() : last.back();
}

std::vector<cv::Mat> Run_lastFrames(const std::string &path, size_t count)
{
    cv::VideoCapture recorded(path, cv::CAP_FFMPEG);
    std::vector<cv::Mat> last;
    cv::Mat frame;
    // Keeps a sliding window of the newest count frames while decoding to the end. The file is
    // read whole even when only the last frame is wanted.
    while (recorded.read(frame)) {
        if (last.size() == count)
            last.erase(last.begin());
        // clone is needed because read may refill the same buffer on the next call, which would
        // change frames already kept.
        last.push_back(frame.clone());
    }
    return last;
}

// The needle's yellow (BGR 64, 255, 255), allowing for the recording's
// compression and the needle's anti-aliased edges.
static bool Run_isYellowNear(const cv::Mat &frame, cv::Point at)
{
    // Any of the 3x3 pixels around the point counts. In BGR order, blue below 150 with green and
    // red above 170 is taken as yellow.
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            cv::Vec3b p = frame.at<cv::Vec3b>(at.y + dy, at.x + dx);
            if (p[0] < 150 && p[1] > 170 && p[2] > 170)
                return true;
        }
    return false;
}

const std::vector<double> RUN_FIXED_DIAL_READINGS = {RUN_FIXED_RPM, 100.0, 0.0, 90.0, 25.0};

// The needle runs from radius 35 to 58 of its dial, so radius 46 lies on it.
static bool Run_needleAt(const cv::Mat &frame, const DialLayoutRow &dial, double reading)
{
    const TelemetryChannelFacts &scale = telemetryChannels[dial.channel];
    const double radius = 46.0;
    // Only 640x480 frames are checked; a frame of any other size counts as no needle.
    if (frame.rows != 480 || frame.cols != 640)
        return false;
    // The test point lies at radius 46 from the dial centre, at the angle Dial_angle gives for the
    // reading on the channel's dialLow..dialHigh scale.
    return Run_isYellowNear(frame,
                            Dial_point(dial.cx, dial.cy, radius, Dial_angle(reading, scale.dialLow, scale.dialHigh)));
}

bool Run_rpmNeedleAt(const cv::Mat &frame, double rpm)
{
    return Run_needleAt(frame, dialLayout[TELEMETRY_RPM], rpm);
}

::testing::AssertionResult Run_needlesAt(const cv::Mat &frame, const std::vector<double> &readings)
{
    std::string wrong;
    // Checks the first min(readings.size(), TELEMETRY_CHANNEL_COUNT) dials and collects every
    // miss, so one failure names all the wrong dials.
    for (size_t i = 0; i < readings.size() && i < (size_t)TELEMETRY_CHANNEL_COUNT; i++)
        if (!Run_needleAt(frame, dialLayout[i], readings[i]))
            wrong += std::string(" ") + telemetryChannels[dialLayout[i].channel].name + " not at " +
                     std::to_string(readings[i]) + ";";
    if (!wrong.empty())
        return ::testing::AssertionFailure() << "needles:" << wrong;
    return ::testing::AssertionSuccess();
}

bool Run_channelNeedleAt(const cv::Mat &frame, int channel, double reading)
{
    // The first dial showing the channel decides; the result is false when no dial shows it.
    for (const DialLayoutRow &dial : dialLayout)
        if (dial.channel == channel)
            return Run_needleAt(frame, dial, reading);
    return false;
}

static std::vector<std::string> Run_csvFields(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // There is no quoting, so every comma splits. "a,,b" gives "a", "" and "b", and an empty line
    // gives one empty field.
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::vector<std::vector<std::string>> Run_csvRows(const std::string &path, std::string *header, int *cutLines)
{
    std::string content = File_read(path);
    std::vector<std::vector<std::string>> rows;
    header->clear();
    if (cutLines != nullptr)
        *cutLines = 0;
    size_t start = 0;
    // Lines end in CRLF, and a bare LF stays inside its line. start == 0 marks the first line as
    // the header.
    for (size_t end; start < content.size(); start = end + 2) {
        end = content.find("\r\n", start);
        // Text after the last CRLF is a cut line. At most one is counted, since the loop ends
        // there. A non-empty file with no CRLF at all yields no header and one cut line.
        if (end == std::string::npos) {
            if (cutLines != nullptr)
                (*cutLines)++;
            break;
        }
        std::string line = content.substr(start, end - start);
        if (start == 0)
            *header = line;
        else
            rows.push_back(Run_csvFields(line));
    }
    return rows;
}

::testing::AssertionResult Run_noCrashReport(const std::string &programErr)
{
    // Plain substring search. The first report found fails the check, and the message carries all
    // of standard error.
    for (const char *report : {"Sanitizer", "runtime error:", "could not connect to display", "Aborted",
                               "Segmentation fault", "terminate called"})
        if (programErr.find(report) != std::string::npos)
            return ::testing::AssertionFailure() << "standard error reports \"" << report << "\":\n" << programErr;
    return ::testing::AssertionSuccess();
}

// A line of digits with one decimal point and nothing else.
static bool Run_isRateLine(const std::string &line)
{
    size_t point = line.find('.');
    // For example, "29.970030" passes, but "30", ".5", "5." and "1.2.3" do not, nor does a line
    // with a sign or a trailing carriage return.
    if (point == std::string::npos || point == 0 || point + 1 == line.size())
        return false;
    for (size_t i = 0; i < line.size(); i++)
        if (i != point && (line[i] < '0' || line[i] > '9'))
            return false;
    return true;
}

bool Run_waitForRateLine(Rig *rig, int timeoutMs)
{
    double deadline = TestClock_ms() + timeoutMs;
    // Reads the whole console file afresh on each 50 ms pass. The deadline is checked after a
    // search, so a zero timeout still looks once.
    for (;;) {
        std::istringstream out(Rig_programOut(rig));
        for (std::string line; std::getline(out, line);)
            if (Run_isRateLine(line))
                return true;
        if (TestClock_ms() >= deadline)
            return false;
        TestClock_sleepMs(50);
    }
}
