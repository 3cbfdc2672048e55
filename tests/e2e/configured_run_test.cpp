// The whole program run with options and configuration files: dials in
// other units, warning colours, a sixth dial and a channel of one's own on
// the recorded frames and in the telemetry file; bad files refused before
// anything is opened; the ECU device and the recording's folder named on
// the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

const char *const darkCamera = "color=c=black:size=320x240:rate=30";

// 100 km/h and 90 degrees C (the simulator's 0x10=100, 0x08=130), as the
// dials show them in mph and degrees F.
const double FIXED_MPH = 100.0 / 1.609344;
const double FIXED_FAHRENHEIT = 90.0 * 1.8 + 32.0;

// Channels every case reads in every cycle, so that every dial has its
// reading within a second.
const char *const QUICK_CHANNELS = R"(
[[channel]]
name = "engine_speed_rpm"
builtin = "rpm"
[[channel]]
name = "road_speed_kmh"
builtin = "speed"
[[channel]]
name = "coolant_c"
builtin = "coolant"
)";

// Speed in mph and coolant in degrees F; the coolant warns above 190 F,
// the engine speed above 6000 rpm (not reached).
const std::string IMPERIAL_DIALS = std::string(QUICK_CHANNELS) + R"(
[[dial]]
channel = "engine_speed_rpm"
label = "rpm"
low = 0.0
high = 9000.0
warn_above = 6000.0
[[dial]]
channel = "road_speed_kmh"
label = "mph"
unit = "mph"
low = 0.0
high = 160.0
[[dial]]
channel = "coolant_c"
label = "Coolant F"
unit = "°F"
low = 100.0
high = 300.0
warn_above = 190.0
)";

// One dial as the checks see it: its place in the row and its scale.
struct ExpectedDial {
    int cx;
    int cy;
    double size;  // 1.0: today's dial
    double low;
    double high;
    double shown;  // the reading it should show, in its unit
    bool warning;  // needle and value text red
};

// Where the row puts dial `place` of `count`: today's places for up to
// five, six smaller ones spread over the 640 pixels.
ExpectedDial Dial_at(int place, int count, double low, double high, double shown, bool warning)
{
    if (count <= 5)
        return {70 + 125 * place, 415, 1.0, low, high, shown, warning};
    return {(int)std::lround(640.0 * (2 * place + 1) / (2.0 * count)), 415, 0.8, low, high, shown, warning};
}

bool isYellow(const cv::Vec3b &p)
{
    return p[0] < 150 && p[1] > 170 && p[2] > 170;
}

bool isRed(const cv::Vec3b &p)
{
    return p[0] < 110 && p[1] < 110 && p[2] > 150;
}

// The needle's colour near its middle (radius 46 of 35..58 on today's dial).
bool needleAt(const cv::Mat &frame, const ExpectedDial &dial, bool (*colour)(const cv::Vec3b &))
{
    cv::Point at = Dial_point(dial.cx, dial.cy, 46.0 * dial.size, Dial_angle(dial.shown, dial.low, dial.high));
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (colour(frame.at<cv::Vec3b>(at.y + dy, at.x + dx)))
                return true;
    return false;
}

// The value text's box, as drawn: from 30 pixels left of the centre, on
// the centre's line.
cv::Rect valueTextBox(const ExpectedDial &dial)
{
    return cv::Rect(dial.cx - 31, dial.cy - 14, 78, 18);
}

// How far the frame's value text is from the text `value` draws over black.
double textDistance(const cv::Mat &frame, const ExpectedDial &dial, double value)
{
    cv::Mat drawn(frame.size(), CV_8UC3, cv::Scalar(0, 0, 0));
    char text[DialValueTextSize];
    Dial_formatValue(text, sizeof text, value);
    cv::Point origin(dial.cx - 30, dial.cy);
    cv::putText(drawn, text, origin, valueFontOutline.face, valueFontOutline.verticalScale,
                cv::Scalar(255, 255, 255), valueFontOutline.thickness, valueFontOutline.lineType);
    cv::Scalar fill = dial.warning ? cv::Scalar(0, 0, 230) : cv::Scalar(0, 0, 0);
    cv::putText(drawn, text, origin, valueFont.face, valueFont.verticalScale, fill, valueFont.thickness,
                valueFont.lineType);
    cv::Rect box = valueTextBox(dial);
    return cv::norm(frame(box), drawn(box), cv::NORM_L1);
}

// Every dial's needle in its colour and its value text the expected one
// rather than the reading in the channel's own unit.
::testing::AssertionResult dialsShow(const cv::Mat &frame, const std::vector<ExpectedDial> &dials,
                                     const std::vector<double> &unconverted)
{
    if (frame.rows != 480 || frame.cols != 640)
        return ::testing::AssertionFailure() << "no 640x480 frame";
    std::string wrong;
    for (size_t i = 0; i < dials.size(); i++) {
        const ExpectedDial &dial = dials[i];
        if (!needleAt(frame, dial, dial.warning ? isRed : isYellow))
            wrong += " dial " + std::to_string(i + 1) + ": needle not at " + std::to_string(dial.shown) +
                     (dial.warning ? " in red;" : " in yellow;");
        if (dial.shown != unconverted[i] &&
            textDistance(frame, dial, dial.shown) >= textDistance(frame, dial, unconverted[i]))
            wrong += " dial " + std::to_string(i + 1) + ": text not " + std::to_string(dial.shown) + ";";
        if (dial.warning) {
            cv::Mat box = frame(valueTextBox(dial));
            int red = 0;
            for (int y = 0; y < box.rows; y++)
                for (int x = 0; x < box.cols; x++)
                    red += isRed(box.at<cv::Vec3b>(y, x)) ? 1 : 0;
            if (red < 20)
                wrong += " dial " + std::to_string(i + 1) + ": value text not red;";
        }
    }
    if (!wrong.empty())
        return ::testing::AssertionFailure() << wrong;
    return ::testing::AssertionSuccess();
}

// The named column's fields of every row.
std::vector<std::string> csvColumn(const std::string &path, const std::string &name, std::string *header)
{
    std::vector<std::vector<std::string>> rows = Run_csvRows(path, header);
    std::vector<std::string> columns;
    std::string rest = *header;
    for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
        columns.push_back(rest.substr(0, comma));
    columns.push_back(rest);
    std::vector<std::string> fields;
    for (size_t c = 0; c < columns.size(); c++)
        if (columns[c] == name)
            for (const std::vector<std::string> &row : rows)
                fields.push_back(c < row.size() ? row[c] : "");
    return fields;
}

// The files in the working folder besides the program's console
// (program.out, program.err, which the rig keeps there).
std::string programFiles(const std::string &folder)
{
    std::string names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "program.out" && name != "program.err")
            names += name + " ";
    }
    return names;
}

class ConfiguredRun : public RigTest {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        DialFonts_init();
    }

    std::string writeConfig(const std::string &text)
    {
        std::string path = rig.root + "/dialcam.toml";
        FILE *file = fopen(path.c_str(), "w");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            fputs(text.c_str(), file);
            fclose(file);
        }
        return path;
    }

    // Runs past the rate measurement, a few seconds more, then q.
    void runAndQuit(const std::vector<std::string> &options)
    {
        ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 30));
        ASSERT_TRUE(Rig_startProgram(&rig, true, {}, options));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
        ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
        TestClock_sleepMs(2000);
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
        ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
        ASSERT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
        EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
    }
};

// A configuration file, the readings its dials must show and the
// unconverted readings of their channels.
struct ValidCase {
    const char *name;
    std::string file;
    std::vector<ExpectedDial> dials;
    std::vector<double> unconverted;
    const char *addedColumn;    // a channel of one's own in the CSV, or null
    const char *addedReading;   // its every row's field
    const char *addedRequest;   // its request as the simulator logs it
};

// A channel of one's own: two bytes at 0x000020 (0x01, 0x2C: 300) at
// 0.5 per count less 10: 140, shown on a sixth dial.
const std::string SIX_DIALS = std::string(QUICK_CHANNELS) + R"(
[[channel]]
name = "boost_bar"
builtin = "boost"
[[channel]]
name = "intake_air_c"
builtin = "intakeAir"
[[channel]]
name = "oil_temp_c"
unit = "°C"
ssm_address = 0x000020
bytes = 2
scale = 0.5
offset = -10.0
cadence = 2
[[dial]]
channel = "engine_speed_rpm"
low = 0.0
high = 9000.0
[[dial]]
channel = "road_speed_kmh"
low = 0.0
high = 255.0
[[dial]]
channel = "boost_bar"
low = -1.0
high = 2.0
[[dial]]
channel = "coolant_c"
low = 0.0
high = 140.0
[[dial]]
channel = "intake_air_c"
low = -40.0
high = 215.0
[[dial]]
channel = "oil_temp_c"
label = "Oil"
low = 0.0
high = 200.0
warn_below = 150.0
)";

std::vector<ValidCase> ValidCases(void)
{
    return {
        {"ImperialWithWarning", IMPERIAL_DIALS,
         {Dial_at(0, 3, 0.0, 9000.0, RUN_FIXED_RPM, false), Dial_at(1, 3, 0.0, 160.0, FIXED_MPH, false),
          Dial_at(2, 3, 100.0, 300.0, FIXED_FAHRENHEIT, true)},
         {RUN_FIXED_RPM, 100.0, 90.0}, nullptr, nullptr, nullptr},
        {"SixDialsWithAnAddedChannel", SIX_DIALS,
         {Dial_at(0, 6, 0.0, 9000.0, RUN_FIXED_RPM, false), Dial_at(1, 6, 0.0, 255.0, 100.0, false),
          Dial_at(2, 6, -1.0, 2.0, 0.0, false), Dial_at(3, 6, 0.0, 140.0, 90.0, false),
          Dial_at(4, 6, -40.0, 215.0, 25.0, false), Dial_at(5, 6, 0.0, 200.0, 140.0, true)},
         {RUN_FIXED_RPM, 100.0, 0.0, 90.0, 25.0, 140.0}, "oil_temp_c", "140.00", "A8 00 00 00 21"},
    };
}

class ValidConfigRun : public ConfiguredRun, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(ValidConfigRun, DialsShowTheConfiguredUnitsAndTheCsvTheChannelsOwn)
{
    const ValidCase &c = GetParam();
    std::vector<std::string> sim = RUN_FIXED_READINGS;
    sim.insert(sim.end(), {"--set", "0x20=0x01", "--set", "0x21=0x2C"});
    ASSERT_TRUE(Rig_startSimulator(&rig, sim));
    runAndQuit({"--config", writeConfig(c.file)});

    cv::Mat last = Run_lastFrame(rig.work + "/capture.avi");
    EXPECT_TRUE(dialsShow(last, c.dials, c.unconverted));
    if (c.addedColumn == nullptr)
        return;
    std::string header;
    std::vector<std::string> added = csvColumn(rig.work + "/capture.csv", c.addedColumn, &header);
    ASSERT_GT(added.size(), 10u) << header;
    EXPECT_EQ(added.back(), c.addedReading) << header;
    EXPECT_NE(File_read(rig.simLog).find(c.addedRequest), std::string::npos) << "no read of the added channel";
}

INSTANTIATE_TEST_SUITE_P(Table, ValidConfigRun, ::testing::ValuesIn(ValidCases()),
                         [](const ::testing::TestParamInfo<ValidCase> &info) { return info.param.name; });

// A bad configuration: the file's text (none: the file is missing), and
// what its one error line must name besides the file.
struct BadCase {
    const char *name;
    const char *file;       // null: --config names a file that does not exist
    const char *lineMark;   // ":N:" of the line at fault, or "" where there is none
    const char *key;        // the key named (for a syntax error, what is wrong)
};

const BadCase BAD_CASES[] = {
    {"MissingFile", nullptr, "", "dialcam.toml"},
    {"SyntaxError", "[ecu]\ndevice = \"/dev/ttyUSB0\n", ":2:", "string"},
    {"UnknownKey", "[ecu]\nprotocol = \"ssm\"\ndevcie = \"/dev/ttyUSB0\"\n", ":3:", "devcie"},
    {"WrongType", "[display]\nfullscreen = \"yes\"\n", ":2:", "fullscreen"},
    {"OutOfRange", "[recording]\n\nreserve_percent = 95\n", ":3:", "reserve_percent"},
    {"DialOfNoChannel", "[[dial]]\nchannel = \"oil_temp_c\"\nlow = 0.0\nhigh = 1.0\n", ":2:", "channel"},
    {"TwoChannelsOneName",
     "[[channel]]\nname = \"speed\"\nbuiltin = \"speed\"\n[[channel]]\nname = \"speed\"\nbuiltin = \"rpm\"\n"
     "[[dial]]\nchannel = \"speed\"\nlow = 0.0\nhigh = 1.0\n",
     ":5:", "\"speed\""},
};

class BadConfigRun : public RigTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadConfigRun, IsRefusedBeforeAnythingIsOpened)
{
    const BadCase &c = GetParam();
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 5));
    std::string path = rig.root + "/dialcam.toml";
    if (c.file != nullptr) {
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(c.file, file);
        fclose(file);
    }
    ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--config", path}));
    ASSERT_TRUE(Process_wait(&rig.program, 15000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 2);

    std::string errors = Rig_programErr(&rig);
    ASSERT_FALSE(errors.empty());
    std::string first = errors.substr(0, errors.find('\n'));
    EXPECT_EQ(first.rfind("dialcam: " + path + c.lineMark, 0), 0u) << errors;
    EXPECT_NE(first.find(c.key), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    EXPECT_EQ(Rig_programOut(&rig), "");
    EXPECT_EQ(programFiles(rig.work), "") << "a file was created";
    TestClock_sleepMs(300);
    EXPECT_EQ(File_read(rig.simLog), "") << "the ECU was asked";
}

INSTANTIATE_TEST_SUITE_P(Table, BadConfigRun, ::testing::ValuesIn(BAD_CASES),
                         [](const ::testing::TestParamInfo<BadCase> &info) { return info.param.name; });

// No COM2 anywhere: the simulator's link under a name of its own, named
// with --device; the recording in another folder named with --output.
TEST_F(ConfiguredRun, DeviceAndOutputFolderFromTheCommandLine)
{
    std::string link = rig.root + "/usb-adapter-link";
    std::string output = rig.root + "/drives";
    ASSERT_TRUE(std::filesystem::create_directory(output));
    ASSERT_TRUE(Rig_startSimulatorAt(&rig, link, RUN_FIXED_READINGS));
    ASSERT_FALSE(std::filesystem::exists(rig.devices + "/COM2"));
    runAndQuit({"--device", link, "--output", output, "--config", writeConfig(IMPERIAL_DIALS)});

    EXPECT_EQ(programFiles(rig.work), "") << "recorded in the working folder";
    cv::Mat last = Run_lastFrame(output + "/capture.avi");
    EXPECT_TRUE(dialsShow(last,
                          {Dial_at(0, 3, 0.0, 9000.0, RUN_FIXED_RPM, false), Dial_at(1, 3, 0.0, 160.0, FIXED_MPH, false),
                           Dial_at(2, 3, 100.0, 300.0, FIXED_FAHRENHEIT, true)},
                          {RUN_FIXED_RPM, 100.0, 90.0}));
    std::string header;
    std::vector<std::vector<std::string>> rows = Run_csvRows(output + "/capture.csv", &header);
    EXPECT_EQ(header, "frame,time_ms,engine_speed_rpm,road_speed_kmh,coolant_c,ecu_age_ms");
    ASSERT_GT(rows.size(), 10u);
    EXPECT_EQ(rows.back(), (std::vector<std::string>{rows.back()[0], rows.back()[1], "4500.00", "100.00", "90.00",
                                                     rows.back()[5]}));
}

// Shown, not recorded: --no-record leaves the folder empty, past the
// time the rate would be measured and the recording made anew.
TEST_F(ConfiguredRun, NoRecordShowsAndRecordsNothing)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 30));
    ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--no-record"}));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    TestClock_sleepMs(7000);
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
    EXPECT_EQ(programFiles(rig.work), "");
}

}  // namespace
