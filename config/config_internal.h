// What the parts of the configuration module share among themselves: where
// each setting came from, the error lines gathered so far, and the readers
// and checks that Config_load runs in turn. Not for the rest of the program.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "config/config.h"

// Where each setting was given, by its path ("ecu.device", "dial.3.low",
// "channel.2" for a [[channel]] table as a whole): "FILE:LINE", "--device",
// "--set ecu.baud". A setting not in it is a built-in default.
typedef std::map<std::string, std::string> ConfigOrigins;

// Error lines, without the "dialcam: " prefix, in the order found.
typedef std::vector<std::string> ConfigErrors;

// Adds "ORIGIN: message", or "message" alone when origin is empty.
void Config_addError(ConfigErrors *errors, const std::string &origin, const std::string &message);

// The origin of a setting path; failing that, of the nearest enclosing path
// that has one ("dial.3.low", then "dial.3", then "dial"); failing that,
// `fallback`.
std::string Config_originOf(const ConfigOrigins &origins, const std::string &path, const std::string &fallback);

// The built-in channels: their names in the file ("rpm", ... as in
// telemetry/channels.h) and the unit of their conversion.
int Config_findBuiltIn(const std::string &name);  // TelemetryChannelId or CHANNEL_NOT_BUILT_IN
const char *Config_builtInName(int builtIn);
const char *Config_builtInUnit(int builtIn);

// The protocol named so; 0 when there is none.
int Config_findProtocol(const std::string &name, EcuProtocol *protocol);

// Reads the file at path over *config (its [[channel]] and [[dial]] lists,
// when it has them, replace the ones in *config). Returns 0 when the file
// could not be read or parsed at all; errors of single settings are added
// to *errors and the rest is read on.
int Config_readFile(const std::string &path, DialcamConfig *config, ConfigOrigins *origins, ConfigErrors *errors);

// Reads TOML text the same way; source names it in messages, with the
// line where withLines is true.
int Config_readText(const std::string &text, const std::string &source, bool withLines, DialcamConfig *config,
                    ConfigOrigins *origins, ConfigErrors *errors);

// Applies one "--set section.key=value" over *config. The value is TOML
// ("1", "true", "\"text\"", "[[1, 2], [3, 4]]"); anything that does not
// parse as TOML is taken as a string, so that paths need no quotes.
void Config_applySetting(const std::string &setting, DialcamConfig *config, ConfigOrigins *origins,
                         ConfigErrors *errors);

// Fills in what a setting left to be implied: a dial's unit is its
// channel's when not given, its label the channel's name.
void Config_fillImplied(DialcamConfig *config, const ConfigOrigins &origins);

// Adds an error for every setting out of range, every dial naming no
// channel, every unit that is unknown or does not fit, two channels with
// one name, and a number of dials other than 1 to CONFIG_MAX_DIALS.
void Config_check(const DialcamConfig &config, const ConfigOrigins &origins, const std::string &fileName,
                  ConfigErrors *errors);

// The command line as parsed, before it is applied.
struct ConfigOptions {
    bool hasConfigFile;
    std::string configFile;  // --config
    std::vector<std::string> settings;  // each --set, in order
    bool hasDevice, hasCamera, hasOutput;
    std::string device, camera, output;
    bool noRecord, help, version, printConfig;
    std::string helpText;  // filled in when help was asked for
};

// Parses the command line with CLI11. Returns 0, with the errors added,
// when it is not a valid command line.
int Config_parseOptions(int argc, char **argv, ConfigOptions *options, ConfigErrors *errors);

// Applies --device, --camera, --output and --no-record over *config.
void Config_applyOptions(const ConfigOptions &options, DialcamConfig *config, ConfigOrigins *origins,
                         ConfigErrors *errors);

// A string as a TOML basic string, quoted and escaped.
std::string Config_tomlString(const std::string &text);
