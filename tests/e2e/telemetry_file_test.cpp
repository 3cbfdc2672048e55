// The telemetry file: one row per frame of the video, with the readings the
// frame shows, at the times the frames were taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <opencv2/videoio.hpp>

#include "telemetry/channels.h"
#include "tests/support/run_checks.h"
#include "tests/support/rig.h"
#include "tests/support/test_clock.h"

namespace {

const char *const CSV_HEADER = "frame,time_ms,engine_speed_rpm,road_speed_kmh,boost_bar,coolant_c,intake_air_c,ecu_age_ms";

// The fixed readings, but road speed switching between 40 and 200 km/h
// every 700 ms: far apart on the dial, and many switches in a few seconds.
std::vector<std::string> SteppedSpeedReadings(void)
{
    std::vector<std::string> options;
    for (size_t i = 0; i + 1 < RUN_FIXED_READINGS.size(); i += 2)
        if (RUN_FIXED_READINGS[i + 1].rfind("0x10=", 0) != 0)
            options.insert(options.end(), {RUN_FIXED_READINGS[i], RUN_FIXED_READINGS[i + 1]});
    options.insert(options.end(), {"--step", "0x10=40,200,700"});
    return options;
}

class TelemetryFileTest : public RigTest {};

TEST_F(TelemetryFileTest, RowsMatchTheFramesTheyDescribe)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, SteppedSpeedReadings()));
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=30", 30));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    double restartedAt = TestClock_ms();  // the recording starts anew with the rate line
    // Four seconds, and at least the header and 30 rows (fewer frames a
    // second on a loaded machine). A bound that only catches a hang.
    TestClock_sleepMs(4000);
    ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 31, 60000)) << "fewer than 30 rows";
    double recordedMs = TestClock_ms() - restartedAt;
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    ASSERT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
    std::string out = Rig_programOut(&rig);
    double fps = atof(out.substr(out.rfind('\n', out.size() - 2) + 1).c_str());
    ASSERT_GT(fps, 1.0) << out;

    std::string header;
    int cutLines = 0;
    std::vector<std::vector<std::string>> rows = Run_csvRows(rig.work + "/capture.csv", &header, &cutLines);
    EXPECT_EQ(header, CSV_HEADER);
    EXPECT_EQ(cutLines, 0);
    VideoFacts facts = Video_probe(rig.work + "/capture.avi");
    ASSERT_TRUE(Video_isFinished(facts));
    ASSERT_EQ((long)rows.size(), facts.frames) << "one row per frame";
    ASSERT_GE(rows.size(), 30u);

    // Numbered from 0, times rising; engine speed and boost are the
    // simulator's fixed readings, with the dial's two decimals (the
    // temperatures are first read some ten seconds in, so they are left out).
    // A cell may be empty where its channel's polls gave no reading (replies
    // that came too late on a loaded machine), never wrong; most are filled.
    size_t filled[3] = {0, 0, 0};
    for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_EQ(rows[i].size(), 8u) << "row " << i;
        EXPECT_EQ(rows[i][0], std::to_string(i));
        if (i > 0) {
            EXPECT_GT(atol(rows[i][1].c_str()), atol(rows[i - 1][1].c_str())) << "row " << i;
        }
        const std::string &rpm = rows[i][2], &speed = rows[i][3], &boost = rows[i][4];
        EXPECT_TRUE(rpm.empty() || rpm == "4500.00") << "row " << i << ": " << rpm;
        EXPECT_TRUE(speed.empty() || speed == "40.00" || speed == "200.00") << "row " << i << ": " << speed;
        EXPECT_TRUE(boost.empty() || boost == "0.00") << "row " << i << ": " << boost;
        filled[0] += !rpm.empty();
        filled[1] += !speed.empty();
        filled[2] += !boost.empty();
    }
    for (size_t column = 0; column < 3; column++)
        EXPECT_GT(filled[column], rows.size() / 2) << "column " << column + 2 << " mostly empty";
    // The rows' times span about the stretch the test let the recording run,
    // from the rate line to q, whatever the pace of the frames (a loaded
    // machine delivers them slower than the printed rate of the first five
    // seconds). The bounds are wide: they catch times in the wrong unit or
    // from the wrong clock, not a rate.
    double span = atol(rows.back()[1].c_str()) - atol(rows.front()[1].c_str());
    EXPECT_GT(span, recordedMs * 0.5 - 1000) << "rows " << rows.size() << " over " << recordedMs << " ms";
    EXPECT_LT(span, recordedMs + 3000) << "rows " << rows.size() << " over " << recordedMs << " ms";

    // Each frame's kmh needle stands where its row says, on both sides of
    // every switch.
    cv::VideoCapture video(rig.work + "/capture.avi", cv::CAP_FFMPEG);
    cv::Mat frame;
    int checked[2] = {0, 0};
    for (size_t i = 0; i < rows.size() && video.read(frame); i++) {
        bool at40 = Run_channelNeedleAt(frame, TELEMETRY_SPEED, 40.0);
        bool at200 = Run_channelNeedleAt(frame, TELEMETRY_SPEED, 200.0);
        if (at40 == at200)
            continue;
        EXPECT_EQ(rows[i][3], at40 ? "40.00" : "200.00") << "frame " << i;
        checked[at40 ? 0 : 1]++;
    }
    EXPECT_GT(checked[0], 10);
    EXPECT_GT(checked[1], 10);
    EXPECT_GT(checked[0] + checked[1], (int)rows.size() * 3 / 4) << "needles that could not be read";
}

}  // namespace
