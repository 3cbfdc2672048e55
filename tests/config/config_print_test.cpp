// The printed configuration and the shipped file: both are the defaults,
// and whatever is printed reads back as the same configuration.
#include <gtest/gtest.h>

#include "telemetry/channels.h"
#include "tests/config/config_run.h"

class ConfigPrint : public InWorkingFolder {};

// The built-in configuration is today's program: its channels, their
// conversions, cadence, CSV columns and dials come from the poller's table.
TEST_F(ConfigPrint, DefaultsAreTheBuiltInChannelsAndDials)
{
    DialcamConfig config;
    Config_defaults(&config);
    ASSERT_EQ(config.channels.size(), (size_t)TELEMETRY_CHANNEL_COUNT);
    ASSERT_EQ(config.dials.size(), (size_t)TELEMETRY_CHANNEL_COUNT);
    const int cadence[TELEMETRY_CHANNEL_COUNT] = {1, 1, 1, 30, 30};
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        const TelemetryChannelFacts &facts = telemetryChannels[id];
        EXPECT_EQ(config.channels[id].builtIn, id);
        EXPECT_EQ(config.channels[id].name, facts.csvColumn);
        EXPECT_EQ(config.channels[id].cadence, cadence[id]);
        EXPECT_EQ(config.dials[id].channel, facts.csvColumn);
        EXPECT_EQ(config.dials[id].label, facts.dialLabel);
        EXPECT_EQ(config.dials[id].unit, config.channels[id].unit);
        EXPECT_EQ(config.dials[id].low, facts.dialLow);
        EXPECT_EQ(config.dials[id].high, facts.dialHigh);
        EXPECT_FALSE(config.dials[id].warnAbove || config.dials[id].warnBelow);
    }
    EXPECT_EQ(config.ecu.device, "");
    EXPECT_EQ(config.ecu.protocol, ECU_PROTOCOL_SSM);
    EXPECT_EQ(config.camera.index, CAMERA_FIRST_THAT_OPENS);
    EXPECT_EQ(config.camera.path, "");
    EXPECT_EQ(config.recording.folder, ".");
    EXPECT_TRUE(config.recording.enabled);
    EXPECT_EQ(config.recording.reservePercent, 10);
    EXPECT_TRUE(config.recording.keep);
    EXPECT_FALSE(config.display.fullscreen);
    EXPECT_EQ(config.gps.server, "");
    EXPECT_FALSE(config.track.startFinish.has_value());
}

TEST_F(ConfigPrint, PrintConfigWritesTheEffectiveConfigurationAndEnds)
{
    ConfigRun run = ConfigRun_load({"--print-config", "--device", "/dev/ttyUSB0"});
    EXPECT_EQ(run.status, CONFIG_STATUS_OK);
    EXPECT_EQ(run.action, CONFIG_ACTION_EXIT);
    EXPECT_EQ(run.errors, "");
    DialcamConfig expected;
    Config_defaults(&expected);
    expected.ecu.device = "/dev/ttyUSB0";
    EXPECT_EQ(run.output, Config_format(expected));
}

// Texts that need escaping in TOML, and numbers that need all their digits,
// read back unchanged.
TEST_F(ConfigPrint, ReadsBackTextsAndNumbersExactly)
{
    DialcamConfig config;
    Config_defaults(&config);
    config.ecu.device = "/dev/serial/by-id/usb-\"odd\"\\name";
    config.dials[2].label = "Bo\"o\\st";
    config.dials[2].low = 0.1 + 0.2;
    config.dials[2].high = 1e21;
    config.dials[2].warnBelow = -1.0 / 3.0;
    config.track.minLapSeconds = 20.000000000000004;
    ConfigRun_writeFile("printed.toml", Config_format(config));
    ConfigRun run = ConfigRun_load({"--config", "printed.toml"});
    ASSERT_EQ(run.status, CONFIG_STATUS_OK) << run.errors;
    EXPECT_TRUE(Config_equal(run.config, config)) << Config_format(config);
}

// The package's configuration file has every setting at its default: it is
// exactly what dialcam --print-config prints with no option. After a change
// of the defaults or their comments, write it anew with
//   DIALCAM_UPDATE_SHIPPED_CONFIG=1 ctest -R ShippedFile
// (and look at the difference).
TEST_F(ConfigPrint, ShippedFileIsTheDefaults)
{
    if (getenv("DIALCAM_UPDATE_SHIPPED_CONFIG") != nullptr) {
        DialcamConfig defaults;
        Config_defaults(&defaults);
        ConfigRun_writeFile(SHIPPED_CONFIG_PATH, Config_format(defaults));
    }
    ConfigRun run = ConfigRun_load({"--config", SHIPPED_CONFIG_PATH});
    ASSERT_EQ(run.status, CONFIG_STATUS_OK) << run.errors;
    DialcamConfig defaults;
    Config_defaults(&defaults);
    EXPECT_TRUE(Config_equal(run.config, defaults));
    EXPECT_EQ(File_read(SHIPPED_CONFIG_PATH), Config_format(defaults));
}
