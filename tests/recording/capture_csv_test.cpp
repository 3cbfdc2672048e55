// The telemetry file: its rows, numbered from 0 as the frames of the video,
// with the readings exactly as the dials print them; and a file that stays
// whole rows when the disk refuses a write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "recording/capture_csv.h"
#include "recording/file_names.h"
#include "overlay/dial_gauge.h"
#include "tests/support/process.h"

namespace {

const std::string HEADER = "frame,time_ms,engine_speed_rpm,road_speed_kmh,boost_bar,coolant_c,intake_air_c,ecu_age_ms\r\n";

// The dial's value text without its padding.
std::string DialText(double value)
{
    char text[DialValueTextSize];
    Dial_formatValue(text, sizeof text, value);
    std::string trimmed = text;
    return trimmed.substr(trimmed.find_first_not_of(' '));
}

TEST(CaptureCsvRow, ReadingsAreTheDialsTextWithADot)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        uint32_t frame, ms;
        double readings[TELEMETRY_CHANNEL_COUNT];
        const char *row;
    } cases[] = {
        {0, 1234, {4500.0, 60.0, 0.0, 88.0, 25.0}, "0,1234,4500.00,60.00,0.00,88.00,25.00,7\r\n"},
        {4294967295u, 4294967295u, {16383.75, 255.0, -1.3264705882352942, -40.0, 215.0},
         "4294967295,4294967295,16383.75,255.00,-1.33,-40.00,215.00,7\r\n"},
        // Halfway cases round as the dial's text does (the binary value
        // decides), negative zero keeps its sign there too.
        {7, 0, {0.125, 0.375, -0.0, 2.675, 1.005}, "7,0,0.12,0.38,-0.00,2.67,1.00,7\r\n"},
        {1, 2, {nan, 1e6, 0.0, 0.0, 0.0}, "1,2,nan,1000000.00,0.00,0.00,0.00,7\r\n"},
    };
    for (const Case &c : cases) {
        char row[512];
        int length = CaptureCsv_formatRow(row, sizeof row, c.frame, c.ms, c.readings, nullptr, 7);
        EXPECT_STREQ(row, c.row);
        EXPECT_EQ(length, (int)std::string(c.row).size());
        std::string expected = std::to_string(c.frame) + "," + std::to_string(c.ms);
        for (double reading : c.readings)
            expected += "," + DialText(reading);
        EXPECT_EQ(std::string(row), expected + ",7\r\n") << "the dials print these readings otherwise";
    }
}

// A missing reading is an empty cell, never the value the store still
// holds; an age before the first good reply is empty too.
TEST(CaptureCsvRow, MissingReadingsAndUnknownAgeAreEmptyCells)
{
    const double readings[TELEMETRY_CHANNEL_COUNT] = {4500.0, 60.0, 0.5, 88.0, 25.0};
    struct Case {
        int missing[TELEMETRY_CHANNEL_COUNT];
        int64_t age;
        const char *row;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 0, "3,9,4500.00,60.00,0.50,88.00,25.00,0\r\n"},
        {{1, 0, 0, 0, 1}, 412, "3,9,,60.00,0.50,88.00,,412\r\n"},
        {{1, 1, 1, 1, 1}, -1, "3,9,,,,,,\r\n"},
    };
    for (const Case &c : cases) {
        char row[128];
        CaptureCsv_formatRow(row, sizeof row, 3, 9, readings, c.missing, c.age);
        EXPECT_STREQ(row, c.row);
    }
}

TEST(CaptureCsvRow, HeaderNamesTheChannelsInRowOrder)
{
    char header[256];
    EXPECT_EQ(CaptureCsv_formatHeader(header, sizeof header), (int)HEADER.size());
    EXPECT_EQ(header, HEADER);
    EXPECT_EQ(CaptureCsv_formatHeader(header, HEADER.size()), 0);
    EXPECT_STREQ(header, "");
}

TEST(CaptureCsvRow, RowThatDoesNotFitIsNotCut)
{
    const double readings[TELEMETRY_CHANNEL_COUNT] = {4500.0, 60.0, 0.0, 88.0, 25.0};
    const std::string whole = "12,345,4500.00,60.00,0.00,88.00,25.00,7\r\n";
    char row[64];
    EXPECT_EQ(CaptureCsv_formatRow(row, whole.size() + 1, 12, 345, readings, nullptr, 7), (int)whole.size());
    for (size_t size : {whole.size(), (size_t)10, (size_t)1}) {
        EXPECT_EQ(CaptureCsv_formatRow(row, size, 12, 345, readings, nullptr, 7), 0) << size;
        EXPECT_STREQ(row, "") << size;
    }
}

// The GPS's cells after the readings and ecu_age_ms: a fix's position with
// 7 decimals, empty cells where there is no fix, no track or no time for
// the lap.
TEST(CaptureCsvRow, GpsCellsFollowTheReadings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double readings[TELEMETRY_CHANNEL_COUNT] = {4500.0, 60.0, 0.0, 88.0, 25.0};
    const std::string readingsText = "3,40,4500.00,60.00,0.00,88.00,25.00,120";
    GpsSnapshot on = {};
    on.on = 1;
    on.lap.lap = 0;
    on.lap.lapTimeS = nan;
    GpsSnapshot fix = on;
    fix.haveFix = 1;
    fix.position = {48.12345678, -11.00000004, 100.0 / 3.6, 359.987, 3};
    fix.ageMs = 57;
    GpsSnapshot timed = fix;
    timed.timing = 1;
    timed.lap.lap = 2;
    timed.lap.lapTimed = 1;
    timed.lap.lapTimeS = 61.2345;
    GpsSnapshot outLap = fix;
    outLap.timing = 1;
    GpsSnapshot noSpeed = timed;
    noSpeed.position.speedMps = nan;
    noSpeed.position.trackDeg = nan;
    noSpeed.position.mode = 2;
    GpsSnapshot lostOnLap = timed;
    lostOnLap.haveFix = 0;
    struct Case {
        const char *name;
        const GpsSnapshot *gps;
        const char *cells;
    } cases[] = {
        {"no fix, no track", &on, ",,,,,0,,,"},
        {"fix, no track", &fix, ",48.1234568,-11.0000000,100.00,359.99,3,57,,"},
        {"fix on the out-lap", &outLap, ",48.1234568,-11.0000000,100.00,359.99,3,57,0,"},
        {"fix on a timed lap", &timed, ",48.1234568,-11.0000000,100.00,359.99,3,57,2,61235"},
        {"2D fix without speed and track", &noSpeed, ",48.1234568,-11.0000000,,,2,57,2,61235"},
        {"fix lost during a lap", &lostOnLap, ",,,,,0,,2,"},
    };
    for (const Case &c : cases) {
        char row[512];
        int length = CaptureCsv_formatRow(row, sizeof row, 3, 40, readings, nullptr, 120, c.gps);
        std::string expected = readingsText + c.cells + "\r\n";
        EXPECT_EQ(std::string(row), expected) << c.name;
        EXPECT_EQ(length, (int)expected.size()) << c.name;
    }

    char header[512];
    CaptureCsv_useGpsColumns(1);
    int length = CaptureCsv_formatHeader(header, sizeof header);
    CaptureCsv_useGpsColumns(0);
    const std::string expected = HEADER.substr(0, HEADER.size() - 2) +
                                 ",latitude,longitude,gps_speed_kmh,heading_deg,gps_fix,gps_age_ms,lap,lap_time_ms\r\n";
    EXPECT_EQ(std::string(header), expected);
    EXPECT_EQ(length, (int)expected.size());
}

class CaptureCsvFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
        path = folder + "/capture.csv";
    }
    void TearDown() override
    {
        CaptureCsv_close();
        Folder_remove(folder);
    }
    std::string folder, path;
    const double readings[TELEMETRY_CHANNEL_COUNT] = {800.0, 0.0, -0.5, 20.0, 15.0};
};

TEST_F(CaptureCsvFile, RowsAreNumberedFromZeroInEveryNewFile)
{
    ASSERT_EQ(CaptureCsv_create(path.c_str()), 0);
    ASSERT_EQ(CaptureCsv_appendRow(10, readings, nullptr, 0), 0);
    ASSERT_EQ(CaptureCsv_appendRow(20, readings, nullptr, 0), 0);
    // Started anew (at the measured rate): the earlier rows go with the
    // earlier video.
    ASSERT_EQ(CaptureCsv_create(path.c_str()), 0);
    ASSERT_EQ(CaptureCsv_appendRow(30, readings, nullptr, 0), 0);
    ASSERT_EQ(CaptureCsv_appendRow(40, readings, nullptr, 0), 0);
    CaptureCsv_close();
    EXPECT_FALSE(CaptureCsv_isOpen());
    EXPECT_EQ(File_read(path), HEADER + "0,30,800.00,0.00,-0.50,20.00,15.00,0\r\n" +
                                   "1,40,800.00,0.00,-0.50,20.00,15.00,0\r\n");
    EXPECT_EQ(CaptureCsv_appendRow(50, readings, nullptr, 0), EBADF);
}

TEST_F(CaptureCsvFile, FullDiskIsReported)
{
    // /dev/full refuses every write with ENOSPC: the header already fails.
    EXPECT_EQ(CaptureCsv_create("/dev/full"), ENOSPC);
    EXPECT_FALSE(CaptureCsv_isOpen());
}

TEST_F(CaptureCsvFile, RefusedRowLeavesOnlyWholeRows)
{
    // A file size limit stands in for a disk that fills up in the middle of
    // a row: the write takes part of the row, then refuses the rest.
    const std::string row = "0,10,800.00,0.00,-0.50,20.00,15.00,0\r\n";
    const rlim_t limit = HEADER.size() + 2 * row.size() + row.size() / 2;
    ASSERT_EQ(CaptureCsv_create(path.c_str()), 0);
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = {limit, previous.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int results[3];
    for (int i = 0; i < 3; i++)
        results[i] = CaptureCsv_appendRow(10, readings, nullptr, 0);
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], EFBIG);
    std::string content = File_read(path);
    EXPECT_EQ(content.size(), HEADER.size() + 2 * row.size());
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    // Room again: the next row continues the numbering after the last whole row.
    ASSERT_EQ(CaptureCsv_appendRow(20, readings, nullptr, 0), 0);
    EXPECT_EQ(File_read(path).substr(content.size()), "2,20,800.00,0.00,-0.50,20.00,15.00,0\r\n");
}

}  // namespace
