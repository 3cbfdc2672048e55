// The command line: what each option sets, its precedence over the file
// (and the file's over the defaults), help and version, and usage errors.
#include <functional>

#include <gtest/gtest.h>

#include "tests/config/config_run.h"

// Each test runs in the folder InWorkingFolder provides, so files written with
// ConfigRun_writeFile, such as dialcam.toml, are found there by relative name.
class ConfigOptions : public InWorkingFolder {};

TEST_F(ConfigOptions, NoOptionIsTheBuiltInConfigurationAndReadsNoFile)
{
    // A configuration file lying in the working folder is not read unless
    // --config names it.
    ConfigRun_writeFile("dialcam.toml", "[ecu]\ndevice = \"/dev/ttyUSB0\"\n");
    // An empty list gives Config_loadWith only the program's name, so the dialcam.toml written
    // above must be left unread.
    ConfigRun run = ConfigRun_load({});
    EXPECT_EQ(run.status, CONFIG_STATUS_OK);
    EXPECT_EQ(run.action, CONFIG_ACTION_RUN);
    // Joining both streams checks in one comparison that nothing was printed on either.
    EXPECT_EQ(run.output + run.errors, "");
    // The result is compared with freshly built defaults rather than field by field, so a change
    // of any default keeps this test valid.
    DialcamConfig defaults;
    Config_defaults(&defaults);
    EXPECT_TRUE(Config_equal(run.config, defaults));
}

// The file sets every setting the options can set; each row gives the
// command line and what must be in effect.
struct PrecedenceCase {
    // Becomes the test's name through the generator at INSTANTIATE_TEST_SUITE_P, so it must be a
    // valid identifier and unique in the table.
    const char *name;
    std::vector<std::string> args;
    // Runs the row's expectations on the loaded configuration; its failures are reported under the
    // row's name.
    std::function<void(const DialcamConfig &)> check;
};

// Leaves ecu.baud out on purpose, so FileOverDefaults can see the default 0 survive a file that
// sets its neighbours.
static const std::string FILE_SETTINGS = R"(
[ecu]
device = "/dev/ttyUSB0"
protocol = "ssm-batched"
[camera]
device = 1
[recording]
folder = "from-file"
enabled = true
)";

// Each row's args follow "--config dialcam.toml", which ConfigRun_loadFile puts first.
static const PrecedenceCase PRECEDENCE_CASES[] = {
    {"FileOverDefaults", {},
     [](const DialcamConfig &config) {
         EXPECT_EQ(config.ecu.device, "/dev/ttyUSB0");
         EXPECT_EQ(config.ecu.protocol, ECU_PROTOCOL_SSM_BATCHED);
         EXPECT_EQ(config.camera.index, 1);
         EXPECT_EQ(config.recording.folder, "from-file");
         EXPECT_EQ(config.ecu.baud, 0);  // not in the file: the default
     }},
    {"OptionsOverFile", {"--device", "/dev/ttyACM0", "--camera", "/dev/video7", "--output", "/tmp/drives", "--no-record"},
     [](const DialcamConfig &config) {
         EXPECT_EQ(config.ecu.device, "/dev/ttyACM0");
         // A path given to --camera replaces the file's camera number 1 with
         // CAMERA_FIRST_THAT_OPENS and keeps the path instead.
         EXPECT_EQ(config.camera.index, CAMERA_FIRST_THAT_OPENS);
         EXPECT_EQ(config.camera.path, "/dev/video7");
         EXPECT_EQ(config.recording.folder, "/tmp/drives");
         EXPECT_FALSE(config.recording.enabled);
         EXPECT_EQ(config.ecu.protocol, ECU_PROTOCOL_SSM_BATCHED);  // untouched by the options
     }},
    {"CameraNumber", {"--camera", "3"}, [](const DialcamConfig &config) {
         // A plain number given to --camera sets the index and leaves the path empty.
         EXPECT_EQ(config.camera.index, 3);
         EXPECT_EQ(config.camera.path, "");
     }},
    {"SetOverFile", {"--set", "ecu.protocol=elm327", "--set", "ecu.device=/dev/rfcomm0", "--set", "ecu.baud=9600"},
     [](const DialcamConfig &config) {
         EXPECT_EQ(config.ecu.protocol, ECU_PROTOCOL_ELM327);
         EXPECT_EQ(config.ecu.device, "/dev/rfcomm0");
         // ecu.baud is absent from the file, so 9600 can only come from --set.
         EXPECT_EQ(config.ecu.baud, 9600);
     }},
    {"NamedOptionOverSet", {"--device", "/dev/ttyACM0", "--set", "ecu.device=/dev/rfcomm0"},
     [](const DialcamConfig &config) { EXPECT_EQ(config.ecu.device, "/dev/ttyACM0"); }},
    {"SetTakesTomlValues",
     {"--set", "track.start_finish=[[48.1, 11.5], [48.2, 11.6]]", "--set", "display.fullscreen=true", "--set",
      "gps.server=\"localhost:2947\""},
     [](const DialcamConfig &config) {
         // An ASSERT here ends only the lambda, so the lines below are skipped when no start and
         // finish line was read.
         ASSERT_TRUE(config.track.startFinish.has_value());
         // b is the second point of the TOML array, [48.2, 11.6].
         EXPECT_EQ(config.track.startFinish->b.latitude, 48.2);
         EXPECT_TRUE(config.display.fullscreen);
         // --set values are TOML, so the string needs its quotes on the command line; they are
         // gone from the stored text.
         EXPECT_EQ(config.gps.server, "localhost:2947");
     }},
};

class OptionPrecedence : public InWorkingFolder, public ::testing::WithParamInterface<PrecedenceCase> {};

TEST_P(OptionPrecedence, CommandLineOverFileOverDefaults)
{
    // Writes FILE_SETTINGS as dialcam.toml and loads it with the row's options after it.
    ConfigRun run = ConfigRun_loadFile(FILE_SETTINGS, GetParam().args);
    // ASSERT stops the row with the loader's error text before check runs on a configuration that
    // was not loaded.
    ASSERT_EQ(run.status, CONFIG_STATUS_OK) << run.errors;
    EXPECT_EQ(run.action, CONFIG_ACTION_RUN);
    GetParam().check(run.config);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionPrecedence, ::testing::ValuesIn(PRECEDENCE_CASES),
                         [](const ::testing::TestParamInfo<PrecedenceCase> &info) { return info.param.name; });

TEST_F(ConfigOptions, HelpAndVersionPrintAndEndWithStatus0)
{
    ConfigRun help = ConfigRun_load({"--help"});
    EXPECT_EQ(help.status, CONFIG_STATUS_OK);
    EXPECT_EQ(help.action, CONFIG_ACTION_EXIT);
    EXPECT_EQ(help.errors, "");
    // Each option missing from the help text fails on its own, with the whole help printed.
    for (const char *option : {"--config", "--device", "--camera", "--output", "--no-record", "--set", "--print-config",
                               "--version", "--help"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option << " in\n" << help.output;

    ConfigRun version = ConfigRun_load({"--version"});
    EXPECT_EQ(version.status, CONFIG_STATUS_OK);
    EXPECT_EQ(version.action, CONFIG_ACTION_EXIT);
    // DIALCAM_VERSION must be a string literal, since it is joined to the neighbouring literals at
    // compile time.
    EXPECT_EQ(version.output, "dialcam " DIALCAM_VERSION "\n");
}

// Usage errors: one line each, status 2, nothing on standard output.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    // The exact text expected on standard error, every line ending in a newline.
    std::string errors;
};

// The last row shows that all errors are reported in command-line order instead of stopping at the
// first: baud 7 is below 300, reserve 91 is above 90.
static const UsageCase USAGE_CASES[] = {
    {"UnknownOption", {"--devcie", "/dev/ttyUSB0"}, "dialcam: The following arguments were not expected: /dev/ttyUSB0 --devcie (see dialcam --help)\n"},
    {"StrayArgument", {"/dev/ttyUSB0"}, "dialcam: The following argument was not expected: /dev/ttyUSB0 (see dialcam --help)\n"},
    {"OptionWithoutValue", {"--device"}, "dialcam: --device: 1 required PATH missing (see dialcam --help)\n"},
    {"CameraNumberTooLarge", {"--camera", "12345"},
     "dialcam: --camera: must be a camera number 0 to 999 or a device path, not 12345\n"},
    {"EmptyOutput", {"--output", ""}, "dialcam: --output: must name a folder (\".\" is the working folder)\n"},
    {"SetWithoutKey", {"--set", "fullscreen=true"},
     "dialcam: --set fullscreen=true: must be SECTION.KEY=VALUE, for instance ecu.protocol=ssm\n"},
    {"SetUnknownKey", {"--set", "ecu.devcie=/dev/ttyUSB0"}, "dialcam: --set ecu.devcie: unknown key \"devcie\" in [ecu]\n"},
    {"SetWrongType", {"--set", "recording.enabled=yes"},
     "dialcam: --set recording.enabled: \"enabled\" in [recording] must be true or false, not a string\n"},
    {"SetChannel", {"--set", "channel.name=oil"},
     "dialcam: --set channel.name: [[channel]] and [[dial]] are set in the configuration file only\n"},
    {"EveryErrorOfTheCommandLine", {"--set", "ecu.baud=7", "--set", "recording.reserve_percent=91", "--output", ""},
     "dialcam: --set ecu.baud: \"baud\" in [ecu] must be 0 (the kind's own) or 300 to 4000000, not 7\n"
     "dialcam: --set recording.reserve_percent: \"reserve_percent\" in [recording] must be 0 to 90, not 91\n"
     "dialcam: --output: must name a folder (\".\" is the working folder)\n"},
};

class UsageError : public InWorkingFolder, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageError, IsReportedWithStatus2)
{
    // No file is written, so every error comes from the command line alone.
    ConfigRun run = ConfigRun_load(GetParam().args);
    EXPECT_EQ(run.status, CONFIG_STATUS_USAGE);
    EXPECT_EQ(run.action, CONFIG_ACTION_EXIT);
    EXPECT_EQ(run.errors, GetParam().errors);
    // Usage errors must print nothing on standard output.
    EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(Table, UsageError, ::testing::ValuesIn(USAGE_CASES),
                         [](const ::testing::TestParamInfo<UsageCase> &info) { return info.param.name; });
