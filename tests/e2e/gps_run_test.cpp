// The whole program with a GPS: gpsd (gpsfake) replaying laps of a known
// course from the track tool, timed on the console, in the telemetry file
// and in the lap box on the video; and gpsd that is not there at the start
// or ends mid-run: one ERROR line, the recording goes on, and the GPS is
// back when gpsd is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "overlay/lap_box.h"
#include "tests/gps/gpsfake_server.h"
#include "tests/gps/track_log.h"
#include "tests/support/rig.h"
#include "tests/support/run_checks.h"

namespace {

// A light camera picture, against which the dark lap box stands out.
const char *const lightCamera = "color=c=0xC8C8C8:size=320x240:rate=30";

// Bounds on waits that only catch a hang; a loaded machine stays well inside.
const int FIRST_FIX_MS = 30000;
const int LOSS_LINE_MS = 15000;

// The lap timer is within 0.02 s of the true time with 10 fixes a second;
// the console prints milliseconds, which adds up to half of one. gpsd hands
// the fixes over unchanged (positions to 1e-8 degrees), and the times come
// from the receiver, so how fast the program ran does not enter.
const double LAP_TIME_BOUND_S = 0.0205;

// The columns of the telemetry file by name.
struct CsvTable {
    std::string header;
    std::map<std::string, size_t> column;
    std::vector<std::vector<std::string>> rows;
};

CsvTable Csv_read(const std::string &path)
{
    CsvTable table;
    table.rows = Run_csvRows(path, &table.header);
    std::string rest = table.header;
    size_t index = 0;
    for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
        table.column[rest.substr(0, comma)] = index++;
    table.column[rest] = index;
    return table;
}

const std::string &Csv_cell(const CsvTable &table, size_t row, const std::string &name)
{
    static const std::string none;
    auto found = table.column.find(name);
    if (found == table.column.end() || found->second >= table.rows[row].size())
        return none;
    return table.rows[row][found->second];
}

// Rows with a fix (gps_fix 2 or 3), from row `from` on.
int Csv_fixRows(const CsvTable &table, size_t from = 0)
{
    int count = 0;
    for (size_t row = from; row < table.rows.size(); row++)
        count += Csv_cell(table, row, "gps_fix") == "3" || Csv_cell(table, row, "gps_fix") == "2";
    return count;
}

// "LAP n m:ss.fff" and "SECTOR n.k m:ss.fff" lines of the console.
struct TimedLine {
    int lap;
    int sector;  // 0 for a LAP line
    double timeS;
    bool best;
};

std::vector<TimedLine> TimedLines(const std::string &out)
{
    std::vector<TimedLine> lines;
    std::regex pattern(R"(^(LAP (\d+)|SECTOR (\d+)\.(\d+)) (\d+):(\d\d\.\d\d\d)( \(best\))?$)");
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, pattern))
            continue;
        TimedLine timed;
        timed.lap = std::stoi(match[2].matched ? match[2].str() : match[3].str());
        timed.sector = match[4].matched ? std::stoi(match[4].str()) : 0;
        timed.timeS = std::stoi(match[5].str()) * 60.0 + std::stod(match[6].str());
        timed.best = match[7].matched;
        lines.push_back(timed);
    }
    return lines;
}

int CountOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class GpsRun : public RigTest {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        std::string missing = Gpsfake_missing();
        if (!missing.empty())
            GTEST_SKIP() << "gpsfake cannot run: " << missing;
    }
    void TearDown() override
    {
        EXPECT_EQ(Gpsfake_stop(&server), 0) << "shared-memory segments of gpsd left behind";
        RigTest::TearDown();
    }

    std::string writeConfig(int port, const std::string &track)
    {
        std::string path = rig.root + "/dialcam.toml";
        FILE *file = fopen(path.c_str(), "w");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            fprintf(file, "[gps]\nserver = \"127.0.0.1:%d\"\n%s", port, track.c_str());
            fclose(file);
        }
        return path;
    }

    void startProgram(const std::string &config)
    {
        ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
        ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--config", config}));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    }

    void quit()
    {
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
        ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
        ASSERT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
        EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
    }

    // Waits until the telemetry file has more than `atLeast` rows with a
    // fix from row `from` on.
    bool waitForFixRows(size_t from, int atLeast, int timeoutMs)
    {
        double deadline = TestClock_ms() + timeoutMs;
        while (TestClock_ms() < deadline) {
            if (Csv_fixRows(Csv_read(rig.work + "/capture.csv"), from) > atLeast)
                return true;
            TestClock_sleepMs(200);
        }
        return false;
    }

    GpsfakeServer server;
};

// How far the frame's first line is from "LAP n" drawn where the box puts
// it, over the box's fill.
double LapLabelDistance(const cv::Mat &frame, const cv::Rect &box, int lap)
{
    cv::Mat drawn(frame.size(), CV_8UC3, lapBoxFill);
    cv::Point origin = LapBox_labelOrigin(box, 0);
    std::string label = "LAP " + std::to_string(lap);
    cv::putText(drawn, label, origin, LAP_BOX_FONT_FACE, LAP_BOX_FONT_SCALE, lapBoxText, LAP_BOX_FONT_THICKNESS,
                LAP_BOX_FONT_LINE_TYPE);
    cv::Rect area(box.x, box.y, LAP_BOX_VALUE_X - 4, LAP_BOX_PADDING + LAP_BOX_LINE_HEIGHT);
    return cv::norm(frame(area), drawn(area), cv::NORM_L1);
}

double DarkShare(const cv::Mat &frame, const cv::Rect &area)
{
    int dark = 0;
    for (int y = area.y; y < area.y + area.height; y++)
        for (int x = area.x; x < area.x + area.width; x++) {
            cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            dark += p[0] < 70 && p[1] < 70 && p[2] < 70 ? 1 : 0;
        }
    return (double)dark / area.area();
}

TEST_F(GpsRun, ThreeLapsTimedRecordedAndShown)
{
    // A stadium of 357 m; the out-lap is long enough for the program to
    // start and connect before the car first crosses the line. The second
    // lap 5 % faster, so that the best lap changes.
    std::string logPath = rig.root + "/laps.nmea";
    TrackTruth truth;
    ASSERT_EQ(TrackLog_generate({"--radius", "25", "--straight", "100", "--speed", "100", "--laps", "3",
                                 "--start-offset", "300", "--run-out", "300", "--min-lap", "5", "--sector", "0.5",
                                 "--lap-factor", "2:1.05"},
                                logPath, &truth),
              "");
    ASSERT_EQ(truth.laps.size(), 3u);
    ASSERT_EQ(truth.lines.size(), 2u);
    const TruthLineEnds &line = truth.lines[0].sector == 0 ? truth.lines[0] : truth.lines[1];
    const TruthLineEnds &sector = truth.lines[0].sector == 0 ? truth.lines[1] : truth.lines[0];
    char track[512];
    snprintf(track, sizeof track,
             "[track]\nstart_finish = [[%.9f, %.9f], [%.9f, %.9f]]\nsectors = [ [[%.9f, %.9f], [%.9f, %.9f]] ]\n"
             "min_lap_s = 5.0\n",
             line.lat1, line.lon1, line.lat2, line.lon2, sector.lat1, sector.lon1, sector.lat2, sector.lon2);

    ASSERT_TRUE(Rig_makeCamera(&rig, lightCamera, 150));
    std::string failure = Gpsfake_start(&server, logPath, rig.root);
    if (!failure.empty())
        GTEST_SKIP() << "gpsfake cannot run: " << failure;
    startProgram(writeConfig(server.port, track));
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, "LAP 3 ", 120000)) << Rig_programOut(&rig);
    TestClock_sleepMs(1500);
    quit();

    // The console: every lap and split, each within the bound of the truth.
    // gpsfake itself can stall for seconds on a loaded machine; the program
    // then says the fix is gone, which is right. No other ERROR line.
    std::string out = Rig_programOut(&rig);
    for (size_t at = out.find("ERROR"); at != std::string::npos; at = out.find("ERROR", at + 1))
        EXPECT_EQ(out.compare(at, 30, "ERROR: No GPS (no fix from gps"), 0) << out;
    std::vector<TimedLine> timed = TimedLines(out);
    std::vector<TimedLine> laps, splits;
    for (const TimedLine &t : timed)
        (t.sector == 0 ? laps : splits).push_back(t);
    ASSERT_EQ(laps.size(), 3u) << out;
    double best = INFINITY;
    for (size_t n = 0; n < laps.size(); n++) {
        EXPECT_EQ(laps[n].lap, truth.laps[n].lap) << out;
        EXPECT_NEAR(laps[n].timeS, truth.laps[n].timeS, LAP_TIME_BOUND_S) << "lap " << laps[n].lap;
        EXPECT_EQ(laps[n].best, truth.laps[n].timeS < best) << "lap " << laps[n].lap;
        best = std::min(best, truth.laps[n].timeS);
    }
    ASSERT_GE(splits.size(), 3u) << out;
    for (const TimedLine &split : splits)
        for (const TruthSplit &expected : truth.splits)
            if (expected.lap == split.lap && expected.sector == split.sector) {
                EXPECT_NEAR(split.timeS, expected.timeS, LAP_TIME_BOUND_S) << "split " << split.lap;
            }

    // The telemetry file: positions with 7 decimals on the course, the lap
    // and its time rising with the frames, the lap times reached by the
    // last rows of each lap.
    CsvTable csv = Csv_read(rig.work + "/capture.csv");
    EXPECT_NE(csv.header.find(",ecu_age_ms,latitude,longitude,gps_speed_kmh,heading_deg,gps_fix,gps_age_ms,lap,"
                              "lap_time_ms"),
              std::string::npos)
        << csv.header;
    ASSERT_GT(csv.rows.size(), 100u);
    int previousLap = -1;
    long previousTime = -1;
    std::map<int, long> lastTime;
    std::set<std::string> positions;
    std::set<int> lapsWithoutFix;
    size_t withoutFix = 0;
    for (size_t row = 0; row < csv.rows.size(); row++) {
        SCOPED_TRACE("row " + std::to_string(row));
        const std::string &latitude = Csv_cell(csv, row, "latitude");
        if (Csv_cell(csv, row, "gps_fix") == "0") {
            // Only while gpsfake stalled: see the console check above.
            EXPECT_EQ(latitude, "") << "a position without a fix";
            withoutFix++;
            if (previousLap >= 0)
                lapsWithoutFix.insert(previousLap);
            continue;
        }
        ASSERT_EQ(Csv_cell(csv, row, "gps_fix"), "3");
        const std::string &longitude = Csv_cell(csv, row, "longitude");
        ASSERT_EQ(latitude.size() - latitude.find('.'), 8u) << latitude;
        ASSERT_EQ(longitude.size() - longitude.find('.'), 8u) << longitude;
        // Within the stadium: 25 m bends, 100 m straights around 48 N 11 E.
        EXPECT_NEAR(std::stod(latitude), 48.0, 30.0 / 111000.0);
        EXPECT_NEAR(std::stod(longitude), 11.0, 80.0 / 74000.0);
        positions.insert(latitude + "," + longitude);
        EXPECT_NEAR(std::stod(Csv_cell(csv, row, "gps_speed_kmh")), 102.5, 3.0);
        int lap = std::stoi(Csv_cell(csv, row, "lap"));
        ASSERT_GE(lap, previousLap);
        const std::string &lapTime = Csv_cell(csv, row, "lap_time_ms");
        if (lap == 0) {
            EXPECT_EQ(lapTime, "") << "the out-lap has no time";
        } else {
            ASSERT_FALSE(lapTime.empty());
            long time = std::stol(lapTime);
            if (lap == previousLap) {
                EXPECT_GE(time, previousTime);
            }
            lastTime[lap] = time;
            previousTime = time;
        }
        previousLap = lap;
    }
    EXPECT_LT(withoutFix, csv.rows.size() / 4) << "most rows have a fix";
    EXPECT_GT(positions.size(), csv.rows.size() / 10) << "the position does not move with the frames";
    EXPECT_EQ(previousLap, 4) << "lap 4 is under way at the end";
    for (int lap = 1; lap <= 3; lap++) {
        double trueMs = truth.laps[lap - 1].timeS * 1000.0;
        // The last row of a lap has a fix of the last tenth of a second
        // before the line, or a little earlier when its frames came slowly.
        EXPECT_LE(lastTime[lap], trueMs + 1.0) << "lap " << lap;
        if (lapsWithoutFix.count(lap) == 0) {
            EXPECT_GE(lastTime[lap], trueMs - 1000.0) << "lap " << lap;
        }
    }

    // The lap box on the last recorded frame: there, dark over the light
    // picture, and showing the lap of the frame's row.
    cv::Mat frame = Run_lastFrame(rig.work + "/capture.avi");
    ASSERT_EQ(frame.cols, 640);
    int lap = std::stoi(Csv_cell(csv, csv.rows.size() - 1, "lap"));
    GpsSnapshot gps = {};
    gps.on = 1;
    gps.haveFix = 1;
    gps.timing = 1;
    LapBoxLine lines[LAP_BOX_MAX_LINES];
    cv::Rect box = LapBox_rect(LapBox_lines(gps, lines), lines);
    EXPECT_GT(DarkShare(frame, box), 0.6) << "no lap box";
    EXPECT_LT(DarkShare(frame, cv::Rect(LAP_BOX_RIGHT_MARGIN, box.y, box.width, box.height)), 0.05)
        << "the picture is dark where there is no box";
    double shown = LapLabelDistance(frame, box, lap);
    for (int other : {lap - 1, lap + 1, lap + 10})
        EXPECT_LT(shown, LapLabelDistance(frame, box, other)) << "the box shows lap " << other << ", not " << lap;
}

// gpsd is not there at the start, or ends mid-run: one line, the
// recording goes on throughout, and fixes come again once gpsd is back.
struct LossCase {
    const char *name;
    bool gpsdAtStart;
    const char *reason;  // the line's reason begins so
};

const LossCase LOSS_CASES[] = {
    {"NoGpsdAtTheStart", false, "cannot connect to gpsd at 127.0.0.1:"},
    {"GpsdEndsMidRun", true, "lost the connection to gpsd at 127.0.0.1:"},
};

class GpsLoss : public GpsRun, public ::testing::WithParamInterface<LossCase> {};

TEST_P(GpsLoss, OneLineRecordsOnAndReconnects)
{
    const LossCase &c = GetParam();
    // About 50 s of driving each, the second run dated later, as a
    // receiver's time goes on.
    std::string firstLog = rig.root + "/first.nmea", secondLog = rig.root + "/second.nmea";
    TrackTruth truth;
    ASSERT_EQ(TrackLog_generate({"--laps", "0", "--run-out", "1400", "--start-utc", "2026-06-01T10:00:00"}, firstLog,
                                &truth),
              "");
    ASSERT_EQ(TrackLog_generate({"--laps", "0", "--run-out", "1400", "--start-utc", "2026-06-01T11:00:00"}, secondLog,
                                &truth),
              "");
    ASSERT_TRUE(Rig_makeCamera(&rig, lightCamera, 150));
    server.port = Gpsfake_freePort();
    ASSERT_NE(server.port, 0);
    if (c.gpsdAtStart) {
        std::string failure = Gpsfake_start(&server, firstLog, rig.root);
        if (!failure.empty())
            GTEST_SKIP() << "gpsfake cannot run: " << failure;
    }
    startProgram(writeConfig(server.port, ""));
    // Past the frame rate's measurement, after which the file is kept.
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    if (c.gpsdAtStart) {
        ASSERT_TRUE(waitForFixRows(0, 5, FIRST_FIX_MS)) << "no fix recorded";
        ASSERT_EQ(Gpsfake_stop(&server), 0);
    }
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, "ERROR: No GPS", LOSS_LINE_MS)) << Rig_programOut(&rig);
    // Retries go on meanwhile (about every 2 s) without another line.
    TestClock_sleepMs(5000);
    size_t lostFrom = Csv_read(rig.work + "/capture.csv").rows.size();
    std::string failure = Gpsfake_start(&server, secondLog, rig.root);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(waitForFixRows(lostFrom, 5, FIRST_FIX_MS)) << "no fix after gpsd came back";
    quit();

    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(CountOf(out, "ERROR"), 1) << out;
    std::string expected = "ERROR: No GPS (" + std::string(c.reason) + std::to_string(server.port);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_NE(out.find("), retrying\n"), std::string::npos) << out;

    // Recorded throughout: rows without a fix while gpsd was away (empty
    // position cells), then with one; the video has a frame for every row.
    CsvTable csv = Csv_read(rig.work + "/capture.csv");
    size_t firstLost = csv.rows.size(), lastLost = 0;
    for (size_t row = 0; row < csv.rows.size(); row++) {
        if (Csv_cell(csv, row, "gps_fix") != "0")
            continue;
        EXPECT_EQ(Csv_cell(csv, row, "latitude"), "") << "row " << row;
        EXPECT_EQ(Csv_cell(csv, row, "gps_age_ms"), "") << "row " << row;
        firstLost = std::min(firstLost, row);
        lastLost = row;
    }
    ASSERT_LT(firstLost, csv.rows.size()) << "no row without a fix";
    // How many depends on the machine's pace (and on the file's restart
    // after the rate is measured); that there are some is checked above.
    EXPECT_GE(lastLost, firstLost);
    EXPECT_GT(Csv_fixRows(csv, lastLost), 5) << "no fix after gpsd came back";
    EXPECT_EQ(Csv_cell(csv, csv.rows.size() - 1, "lap"), "") << "no track, no lap";
    VideoFacts video = Video_probe(rig.work + "/capture.avi");
    EXPECT_TRUE(Video_isFinished(video));
    EXPECT_EQ(video.frames, (long)csv.rows.size());
}

INSTANTIATE_TEST_SUITE_P(Table, GpsLoss, ::testing::ValuesIn(LOSS_CASES),
                         [](const ::testing::TestParamInfo<LossCase> &info) { return info.param.name; });

}  // namespace
