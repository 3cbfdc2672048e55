// Configuration files as a table of cases: valid ones and what they set
// (each also read back from its printed form), and bad ones with the exact
// lines they are refused with.
#include <functional>

#include <gtest/gtest.h>

#include "tests/config/config_run.h"

// The five built-in channels as a file lists them; a file's [[channel]]
// list replaces the built-in one, so a file adding a channel starts so.
static const std::string FIVE_CHANNELS = R"(
[[channel]]
name = "engine_speed_rpm"
builtin = "rpm"

[[channel]]
name = "road_speed_kmh"
builtin = "speed"

[[channel]]
name = "boost_bar"
builtin = "boost"

[[channel]]
name = "coolant_c"
builtin = "coolant"
cadence = 30

[[channel]]
name = "intake_air_c"
builtin = "intakeAir"
cadence = 30
)";

// A channel that is not built in, read from an SSM address as two bytes with a scale, offset and
// cadence of its own; cases append it after FIVE_CHANNELS, so it becomes the sixth entry,
// channels[5].
static const std::string OIL_CHANNEL = R"(
[[channel]]
name = "oil_temp_c"
unit = "°C"
ssm_address = 0x00013A
bytes = 2
scale = 0.5
offset = -40
cadence = 10
)";

// Builds one [[dial]] table as text. The label is the first ten characters of the channel name, so
// "road_speed_kmh" gets the label "road_speed". low and high go through std::to_string, so -15 is
// written as "-15.000000". extra must end in a newline if given.
static std::string Dial(const std::string &channel, const std::string &unit, double low, double high,
                        const std::string &extra = "")
{
    return "\n[[dial]]\nchannel = \"" + channel + "\"\nlabel = \"" + channel.substr(0, 10) + "\"\nunit = \"" + unit +
           "\"\nlow = " + std::to_string(low) + "\nhigh = " + std::to_string(high) + "\n" + extra;
}

// One row of the valid table: name becomes the test's suffix, text is the whole file, and check
// inspects the configuration it loads to.
struct ValidFile {
    const char *name;
    std::string text;
    // Runs only on the first load; the printed-and-reloaded copy is compared as a whole with
    // Config_equal instead.
    std::function<void(const DialcamConfig &)> check;
};

// Each entry is one instantiation of ValidConfigFile below.
static const ValidFile VALID_FILES[] = {
    {"Empty", "", [](const DialcamConfig &config) {
         // An empty file must load to exactly what Config_defaults fills in.
         DialcamConfig defaults;
         Config_defaults(&defaults);
         EXPECT_TRUE(Config_equal(config, defaults));
     }},
    {"ScalarSections", R"(
[ecu]
device = "/dev/serial/by-id/usb-FTDI-if00-port0"
protocol = "ssm-batched"
baud = 4800
addresses_per_request = 20
reply_timeout_ms = 150
[camera]
device = 2
[display]
fullscreen = true
[recording]
folder = "/media/sd/drives"
enabled = false
reserve_percent = 25
keep = false
)",
     [](const DialcamConfig &config) {
         EXPECT_EQ(config.ecu.device, "/dev/serial/by-id/usb-FTDI-if00-port0");
         EXPECT_EQ(config.ecu.protocol, ECU_PROTOCOL_SSM_BATCHED);
         EXPECT_EQ(config.ecu.baud, 4800);
         EXPECT_EQ(config.ecu.addressesPerRequest, 20);
         EXPECT_EQ(config.ecu.replyTimeoutMs, 150);
         EXPECT_EQ(config.camera.index, 2);
         EXPECT_TRUE(config.display.fullscreen);
         EXPECT_EQ(config.recording.folder, "/media/sd/drives");
         EXPECT_FALSE(config.recording.enabled);
         EXPECT_EQ(config.recording.reservePercent, 25);
         EXPECT_FALSE(config.recording.keep);
         // This file has no [[channel]], so the five built-in channels stay in place.
         EXPECT_EQ(config.channels.size(), 5u);
     }},
    {"CameraPath", "[camera]\ndevice = \"/dev/v4l/by-id/usb-cam-video-index0\"\n",
     [](const DialcamConfig &config) {
         // A path as the camera device leaves no index: index becomes CAMERA_FIRST_THAT_OPENS and
         // the path is kept as given.
         EXPECT_EQ(config.camera.index, CAMERA_FIRST_THAT_OPENS);
         EXPECT_EQ(config.camera.path, "/dev/v4l/by-id/usb-cam-video-index0");
     }},
    {"UnitsAndWarnings",
     FIVE_CHANNELS + Dial("road_speed_kmh", "mph", 0, 160, "warn_above = 120\n") +
         Dial("coolant_c", "°F", 100, 260, "warn_above = 230\nwarn_below = 140\n") + Dial("boost_bar", "psi", -15, 30) +
         Dial("boost_bar", "kPa", -100, 200),
     [](const DialcamConfig &config) {
         // Dials keep file order, and one channel (boost_bar here) may be shown by more than one
         // dial in different units.
         ASSERT_EQ(config.dials.size(), 4u);
         EXPECT_EQ(config.dials[0].unit, "mph");
         EXPECT_EQ(config.dials[0].warnAbove, 120.0);
         // warnBelow is optional and stays empty when only warn_above is given.
         EXPECT_FALSE(config.dials[0].warnBelow.has_value());
         EXPECT_EQ(config.dials[1].unit, "°F");
         EXPECT_EQ(config.dials[1].warnBelow, 140.0);
         EXPECT_EQ(config.dials[2].low, -15.0);
         EXPECT_EQ(config.dials[3].unit, "kPa");
     }},
    {"AddedChannelOnTheSixthDial",
     FIVE_CHANNELS + OIL_CHANNEL + Dial("engine_speed_rpm", "rpm", 0, 9000) + Dial("road_speed_kmh", "km/h", 0, 255) +
         Dial("boost_bar", "bar", -1, 2) + Dial("coolant_c", "°C", 0, 140) + Dial("intake_air_c", "°C", -40, 215) +
         Dial("oil_temp_c", "°C", 0, 160, "warn_above = 130\n"),
     [](const DialcamConfig &config) {
         // Five channels from FIVE_CHANNELS plus OIL_CHANNEL give six, with oil last.
         ASSERT_EQ(config.channels.size(), 6u);
         const ChannelSettings &oil = config.channels[5];
         EXPECT_EQ(oil.name, "oil_temp_c");
         EXPECT_EQ(oil.unit, "°C");
         EXPECT_EQ(oil.builtIn, CHANNEL_NOT_BUILT_IN);
         // 0x00013A in the file and 0x13A are the same number; the leading zeros do not matter.
         EXPECT_EQ(oil.ssmAddress, 0x13A);
         EXPECT_EQ(oil.byteCount, 2);
         EXPECT_EQ(oil.scale, 0.5);
         EXPECT_EQ(oil.offset, -40.0);
         EXPECT_EQ(oil.cadence, 10);
         EXPECT_EQ(config.channels[0].unit, "rpm");  // a built-in's unit is implied
         ASSERT_EQ(config.dials.size(), 6u);
         EXPECT_EQ(config.dials[5].channel, "oil_temp_c");
         EXPECT_EQ(config.dials[5].warnAbove, 130.0);
     }},
    {"DialUnitAndLabelImplied", FIVE_CHANNELS + "\n[[dial]]\nchannel = \"coolant_c\"\nlow = 0\nhigh = 140\n",
     [](const DialcamConfig &config) {
         // The dial gives neither unit nor label: the unit comes from the channel's builtin
         // ("coolant" reads in °C) and the label is the channel name.
         ASSERT_EQ(config.dials.size(), 1u);
         EXPECT_EQ(config.dials[0].unit, "°C");
         EXPECT_EQ(config.dials[0].label, "coolant_c");
     }},
    {"Elm327ChannelByPid", "[ecu]\nprotocol = \"elm327\"\nbaud = 38400\n" + FIVE_CHANNELS +
                               "\n[[channel]]\nname = \"throttle_pct\"\nunit = \"%\"\nobd_pid = 0x11\nscale = "
                               "0.39215686274509803\n" +
                               Dial("throttle_pct", "%", 0, 100),
     [](const DialcamConfig &config) {
         // Under elm327 a channel needs only obd_pid; its SSM address stays
         // CHANNEL_NO_SSM_ADDRESS. Under the default protocol the same channel is refused
         // (ChannelWithoutSourceForItsProtocol).
         EXPECT_EQ(config.ecu.protocol, ECU_PROTOCOL_ELM327);
         ASSERT_EQ(config.channels.size(), 6u);
         EXPECT_EQ(config.channels[5].obdPid, 0x11);
         EXPECT_EQ(config.channels[5].ssmAddress, CHANNEL_NO_SSM_ADDRESS);
     }},
    {"GpsAndTrack", R"(
[gps]
server = "localhost:2947"
[track]
start_finish = [[48.1001, 11.5002], [48.1003, 11.5004]]
sectors = [ [[48.2, 11.6], [48.21, 11.61]], [[48.3, 11.7], [48.31, 11.71]] ]
min_lap_s = 35.5
)",
     [](const DialcamConfig &config) {
         // Each point is [latitude, longitude] and each line is two points a and b, so
         // startFinish->b.longitude is the second number of the second pair.
         EXPECT_EQ(config.gps.server, "localhost:2947");
         ASSERT_TRUE(config.track.startFinish.has_value());
         EXPECT_EQ(config.track.startFinish->b.longitude, 11.5004);
         ASSERT_EQ(config.track.sectors.size(), 2u);
         EXPECT_EQ(config.track.sectors[1].a.latitude, 48.3);
         EXPECT_EQ(config.track.minLapSeconds, 35.5);
     }},
};

// Each case runs in its own working folder with one ValidFile as its parameter.
class ValidConfigFile : public InWorkingFolder, public ::testing::WithParamInterface<ValidFile> {};

// A round trip: the file is loaded, its configuration printed with --print-config, and that
// printed text must load to an equal configuration.
TEST_P(ValidConfigFile, IsTakenAndReadsBackFromItsPrintedForm)
{
    ConfigRun run = ConfigRun_loadFile(GetParam().text);
    ASSERT_EQ(run.status, CONFIG_STATUS_OK) << run.errors;
    EXPECT_EQ(run.action, CONFIG_ACTION_RUN);
    EXPECT_EQ(run.errors, "");
    GetParam().check(run.config);

    // Same text, but with --print-config the run prints the configuration to output and asks to
    // exit rather than run.
    ConfigRun printed = ConfigRun_loadFile(GetParam().text, {"--print-config"});
    ASSERT_EQ(printed.status, CONFIG_STATUS_OK) << printed.errors;
    EXPECT_EQ(printed.action, CONFIG_ACTION_EXIT);
    ConfigRun readBack = ConfigRun_loadFile(printed.output);
    // On failure the printed text is shown too, since it is the file being read here.
    ASSERT_EQ(readBack.status, CONFIG_STATUS_OK) << readBack.errors << printed.output;
    EXPECT_TRUE(Config_equal(readBack.config, run.config)) << printed.output;
}

// Test names come from each row's name, so every name in a table must be unique and usable as a
// test name.
INSTANTIATE_TEST_SUITE_P(Table, ValidConfigFile, ::testing::ValuesIn(VALID_FILES),
                         [](const ::testing::TestParamInfo<ValidFile> &info) { return info.param.name; });

// One row of the refused table; name names the test and text is the whole file.
struct BadFile {
    const char *name;
    std::string text;
    std::string errors;  // exactly what standard error holds
};

static const BadFile BAD_FILES[] = {
    {"UnknownKey", "[ecu]\ndevcie = \"/dev/ttyUSB0\"\n",
     "dialcam: dialcam.toml:2: unknown key \"devcie\" in [ecu]\n"},
    {"UnknownSection", "\n[ecuu]\ndevice = \"/dev/ttyUSB0\"\n", "dialcam: dialcam.toml:2: unknown section [ecuu]\n"},
    {"UnknownKeyOutsideSections", "device = \"/dev/ttyUSB0\"\n",
     "dialcam: dialcam.toml:1: unknown key \"device\" outside any section\n"},
    {"UnknownKeyInADial", FIVE_CHANNELS + Dial("coolant_c", "°C", 0, 140, "colour = \"red\"\n"),
     "dialcam: dialcam.toml:30: unknown key \"colour\" in [[dial]] 1\n"},
    {"SyntaxError", "[ecu]\ndevice = \"/dev/ttyUSB0\nprotocol = \"ssm\"\n", "dialcam: dialcam.toml:2: Error while parsing string: unescaped control characters other than TAB (U+0009) "
     "are explicitly prohibited\n"},
    {"WrongType", "[recording]\nreserve_percent = \"10\"\n",
     "dialcam: dialcam.toml:2: \"reserve_percent\" in [recording] must be an integer, not a string\n"},
    {"WrongTypeOfSection", "ecu = 5\n", "dialcam: dialcam.toml:1: \"ecu\" must be a section [ecu]\n"},
    {"OutOfRange", "[recording]\nreserve_percent = 95\n",
     "dialcam: dialcam.toml:2: \"reserve_percent\" in [recording] must be 0 to 90, not 95\n"},
    {"UnknownProtocol", "[ecu]\nprotocol = \"kwp2000\"\n",
     "dialcam: dialcam.toml:2: \"protocol\" in [ecu] must be \"ssm\", \"ssm-batched\" or \"elm327\", not "
     "\"kwp2000\"\n"},
    {"CsvUnsafeChannelName", FIVE_CHANNELS + "\n[[channel]]\nname = \"oil,temp\"\nunit = \"°C\"\nssm_address = 1\n",
     "dialcam: dialcam.toml:25: \"name\" in [[channel]] 6 must be 1 to 40 letters, digits or _ (it is the CSV "
     "column), not \"oil,temp\"\n"},
    {"DialNamesNoChannel", "[[dial]]\nchannel = \"oil_c\"\nlow = 0\nhigh = 150\n",
     "dialcam: dialcam.toml:2: [[dial]] 1 names channel \"oil_c\", which is not a [[channel]]\n"},
    {"TwoChannelsOneName", FIVE_CHANNELS + "\n[[channel]]\nname = \"coolant_c\"\nunit = \"°C\"\nssm_address = 0x13\n",
     "dialcam: dialcam.toml:25: two channels are named \"coolant_c\" ([[channel]] 4 and 6)\n"},
    {"SevenDials", Dial("coolant_c", "°C", 0, 1) + Dial("coolant_c", "°C", 0, 1) + Dial("coolant_c", "°C", 0, 1) +
                       Dial("coolant_c", "°C", 0, 1) + Dial("coolant_c", "°C", 0, 1) + Dial("coolant_c", "°C", 0, 1) +
                       Dial("coolant_c", "°C", 0, 1),
     "dialcam: dialcam.toml:44: 7 dials; at most 6 fit along the bottom\n"},
    {"NoDial", "dial = []\n", "dialcam: dialcam.toml:1: no [[dial]]: at least one is needed\n"},
    {"UnknownUnit", Dial("road_speed_kmh", "kmh", 0, 255),
     "dialcam: dialcam.toml:5: unknown unit \"kmh\" in [[dial]] 1 (known: rpm, km/h, mph, °C, °F, bar, psi, kPa, V, "
     "%, °, ms, g/s, lambda)\n"},
    {"UnitThatDoesNotFit", Dial("road_speed_kmh", "°F", 0, 255),
     "dialcam: dialcam.toml:5: [[dial]] 1 cannot show \"road_speed_kmh\" in \"°F\": it reads in \"km/h\"\n"},
    {"BuiltInChannelInAnotherUnit", "[[channel]]\nname = \"road_speed_mph\"\nbuiltin = \"speed\"\nunit = \"mph\"\n",
     "dialcam: dialcam.toml:4: [[channel]] 1 (\"road_speed_mph\") reads in \"km/h\", not \"mph\"; a dial can show it "
     "in another unit\n"
     "dialcam: dialcam.toml: the built-in [[dial]] 1 names channel \"engine_speed_rpm\", which is not a [[channel]]\n"
     "dialcam: dialcam.toml: the built-in [[dial]] 2 names channel \"road_speed_kmh\", which is not a [[channel]]\n"
     "dialcam: dialcam.toml: the built-in [[dial]] 3 names channel \"boost_bar\", which is not a [[channel]]\n"
     "dialcam: dialcam.toml: the built-in [[dial]] 4 names channel \"coolant_c\", which is not a [[channel]]\n"
     "dialcam: dialcam.toml: the built-in [[dial]] 5 names channel \"intake_air_c\", which is not a [[channel]]\n"},
    {"ChannelWithoutSourceForItsProtocol",
     FIVE_CHANNELS + "\n[[channel]]\nname = \"throttle_pct\"\nunit = \"%\"\nobd_pid = 0x11\n",
     "dialcam: dialcam.toml:24: [[channel]] 6 (\"throttle_pct\") has no \"ssm_address\" for protocol \"ssm\" (nor "
     "\"builtin\")\n"},
    {"DialWithoutScale", FIVE_CHANNELS + "\n[[dial]]\nchannel = \"coolant_c\"\n",
     "dialcam: dialcam.toml:24: [[dial]] 1 has no \"low\"\ndialcam: dialcam.toml:24: [[dial]] 1 has no \"high\"\n"},
    {"EmptyScale", FIVE_CHANNELS + Dial("coolant_c", "°C", 140, 140),
     "dialcam: dialcam.toml:29: \"high\" in [[dial]] 1 must be above \"low\" (140), not 140\n"},
    {"SectorsWithoutStartFinish", "[track]\nsectors = [ [[48.2, 11.6], [48.21, 11.61]] ]\n",
     "dialcam: dialcam.toml:2: \"sectors\" in [track] need a \"start_finish\" line\n"},
    {"BadGpsServer", "[gps]\nserver = \"localhost\"\n",
     "dialcam: dialcam.toml:2: \"server\" in [gps] must be HOST:PORT (gpsd listens on localhost:2947) or \"\" for no "
     "GPS, not \"localhost\"\n"},
    {"IntegerBeyond64Bits", "[ecu]\nbaud = 99999999999999999999\n",
     "dialcam: dialcam.toml:2: Error while parsing decimal integer: '99999999999999999999' is not representable in 64 "
     "bits\n"},
    {"InvalidUtf8", "[ecu]\ndevice = \"\xff\xfe\"\n", "dialcam: dialcam.toml:2: Encountered invalid utf-8 sequence\n"},
    {"KeyThatDoesNotApplyToABuiltIn", "[[channel]]\nname = \"rpm\"\nbuiltin = \"rpm\"\nscale = 2\n" +
                                          Dial("rpm", "rpm", 0, 9000),
     "dialcam: dialcam.toml:4: \"scale\" does not apply to [[channel]] 1 (\"rpm\"), which is built in (\"rpm\")\n"},
    {"WarningsCrossed", FIVE_CHANNELS + Dial("coolant_c", "°C", 0, 140, "warn_above = 90\nwarn_below = 100\n"),
     "dialcam: dialcam.toml:31: \"warn_below\" in [[dial]] 1 must be below \"warn_above\" (90), not 100\n"},
    {"EveryErrorOfAFile", "[ecu]\ndevcie = \"/dev/ttyUSB0\"\nbaud = \"fast\"\n[recording]\nreserve_percent = -1\n" +
                              Dial("oil_c", "°C", 0, 150),
     "dialcam: dialcam.toml:2: unknown key \"devcie\" in [ecu]\n"
     "dialcam: dialcam.toml:3: \"baud\" in [ecu] must be an integer, not a string\n"
     "dialcam: dialcam.toml:5: \"reserve_percent\" in [recording] must be 0 to 90, not -1\n"
     "dialcam: dialcam.toml:8: [[dial]] 1 names channel \"oil_c\", which is not a [[channel]]\n"},
};

// Each case runs in its own working folder with one BadFile as its parameter.
class BadConfigFile : public InWorkingFolder, public ::testing::WithParamInterface<BadFile> {};

// A refused file must exit with the usage status, write exactly the expected lines to standard
// error and nothing to output.
TEST_P(BadConfigFile, IsRefusedWithOneLinePerErrorAndStatus2)
{
    ConfigRun run = ConfigRun_loadFile(GetParam().text);
    EXPECT_EQ(run.status, CONFIG_STATUS_USAGE);
    EXPECT_EQ(run.action, CONFIG_ACTION_EXIT);
    EXPECT_EQ(run.errors, GetParam().errors);
    EXPECT_EQ(run.output, "");
}

// Named from each row, as for the valid table.
INSTANTIATE_TEST_SUITE_P(Table, BadConfigFile, ::testing::ValuesIn(BAD_FILES),
                         [](const ::testing::TestParamInfo<BadFile> &info) { return info.param.name; });

// A file that is not there or cannot be read is refused the same way; the
// command line's own errors are reported with the file's.
class UnreadableConfigFile : public InWorkingFolder {};

// Here the file is named on the command line with --config, not written by the test.
TEST_F(UnreadableConfigFile, IsRefusedWithItsReason)
{
    // The message names the path as given, followed by the system's reason for the failed read.
    ConfigRun missing = ConfigRun_load({"--config", "missing.toml"});
    EXPECT_EQ(missing.status, CONFIG_STATUS_USAGE);
    EXPECT_EQ(missing.errors, "dialcam: missing.toml: cannot be read: No such file or directory\n");

    // "." exists but is the working folder itself, so reading it fails with the directory error.
    ConfigRun folder = ConfigRun_load({"--config", "."});
    EXPECT_EQ(folder.status, CONFIG_STATUS_USAGE);
    EXPECT_EQ(folder.errors, "dialcam: .: cannot be read: Is a directory\n");
}
