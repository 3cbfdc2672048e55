// The program's settings: built-in defaults, overridden by a TOML
// configuration file named with --config, overridden by the command line.
// This module owns DialcamConfig and everything that fills it in: the
// defaults, the file reader, the option parser, the checks and the printer.
// main calls Config_load once, before anything is opened; the rest of the
// program only reads the result.
//
// Result convention: Config_load returns the exit status the program ends
// with when *action is CONFIG_ACTION_EXIT: 0 after --help, --version or
// --print-config, 2 (CONFIG_STATUS_USAGE) for any usage or configuration
// error, each of which has then been reported on standard error, one line
// per error. With CONFIG_ACTION_RUN it returns 0 and *out holds a checked
// configuration. No exception leaves this module.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum { CONFIG_STATUS_OK = 0, CONFIG_STATUS_USAGE = 2 };

enum ConfigAction {
    CONFIG_ACTION_RUN,   // start the program with the configuration
    CONFIG_ACTION_EXIT,  // end now with the status returned
};

// The kinds of ECU link, as named by [ecu] protocol.
enum EcuProtocol {
    ECU_PROTOCOL_SSM,          // "ssm": one address per exchange, fixed waits
    ECU_PROTOCOL_SSM_BATCHED,  // "ssm-batched": every due address in one request
    ECU_PROTOCOL_ELM327,       // "elm327": OBD-II mode 01 through an ELM327 adapter
};

struct EcuSettings {
    std::string device;        // serial device; "" = COM2, found as /dev/COM2, else /dev/ttyS1
    EcuProtocol protocol;      // ECU_PROTOCOL_SSM
    int baud;                  // 0 = the kind's own (ssm: 4800; elm327: 38400, then 9600)
    int addressesPerRequest;   // ssm-batched: most addresses in one request (16)
    int replyTimeoutMs;        // reply-driven kinds: a reply not whole by then is lost (200)
};

// Camera: a number n opens ROOT/video<n>, a path opens that file; neither
// (index CAMERA_FIRST_THAT_OPENS, path "") opens the first that opens.
enum { CAMERA_FIRST_THAT_OPENS = -1 };
struct CameraSettings {
    int index;
    std::string path;
};

struct DisplaySettings {
    bool fullscreen;  // false
};

struct RecordingSettings {
    std::string folder;   // where capture.avi and capture.csv go: "." (the working folder)
    bool enabled;         // true; false records nothing
    int reservePercent;   // free space kept on the recording's disk, in percent (10)
    bool keep;            // keep earlier drives under their own names (true)
};

// Where a channel's reading comes from. A built-in channel is one of the
// five engine values with its own conversion (telemetry/channels.h);
// any other channel says where its bytes are for each kind of link, and
// its value is raw * scale + offset, raw being its bytes big-endian.
enum { CHANNEL_NOT_BUILT_IN = -1, CHANNEL_NO_SSM_ADDRESS = -1, CHANNEL_NO_OBD_PID = -1 };
struct ChannelSettings {
    std::string name;     // its CSV column, and how dials name it
    std::string unit;     // the unit of its readings (a name known to units.h)
    int builtIn;          // TelemetryChannelId, or CHANNEL_NOT_BUILT_IN
    int32_t ssmAddress;   // SSM kinds: 24-bit address of the first (high) byte, or none
    int obdPid;           // elm327: OBD-II mode 01 PID, 0..255, or none
    int byteCount;        // 1 or 2
    double scale;         // 1.0
    double offset;        // 0.0
    // Read in every cadence-th cycle; 1 = every cycle. The ssm kind counts
    // its cycles in 8 bits, as it always has: cadence 30 reads in cycles
    // 30, 60, ... 240 and again at the wrap to 0.
    int cadence;
};

enum { CONFIG_MAX_DIALS = 6 };
struct DialSettings {
    std::string channel;  // the name of the channel shown
    std::string label;    // text under the value
    std::string unit;     // unit shown, converted from the channel's (units.h)
    double low;           // reading at the low end of the scale, in the unit shown
    double high;          // reading at the high end
    std::optional<double> warnAbove;  // past these the value text and needle turn red
    std::optional<double> warnBelow;
};

struct GeoPoint {
    double latitude;   // degrees
    double longitude;  // degrees
};

struct GeoLine {
    GeoPoint a;
    GeoPoint b;
};

struct GpsSettings {
    std::string server;  // gpsd as "host:port"; "" = no GPS
};

struct TrackSettings {
    std::optional<GeoLine> startFinish;  // none: no lap timing
    std::vector<GeoLine> sectors;        // split lines, in driving order
    double minLapSeconds;                // a crossing sooner than this is no lap (20)
};

struct DialcamConfig {
    EcuSettings ecu;
    CameraSettings camera;
    DisplaySettings display;
    RecordingSettings recording;
    std::vector<ChannelSettings> channels;  // poll order and CSV column order
    std::vector<DialSettings> dials;        // left to right, 1 to CONFIG_MAX_DIALS
    GpsSettings gps;
    TrackSettings track;
};

// Parses the command line and the file it names, checks the result and
// acts on --help, --version and --print-config (see the convention above).
int Config_load(int argc, char **argv, DialcamConfig *out, ConfigAction *action);

// The same, writing help, version and the printed configuration to output
// and the error lines to errors.
int Config_loadWith(int argc, char **argv, DialcamConfig *out, ConfigAction *action, FILE *output,
                    FILE *errors);

// The built-in configuration: exactly the program with no option and no file.
void Config_defaults(DialcamConfig *config);

// The configuration as a TOML configuration file, every setting present
// with a short comment; reading it back gives the same configuration.
std::string Config_format(const DialcamConfig &config);

// 1 when every setting of a equals that of b.
int Config_equal(const DialcamConfig &a, const DialcamConfig &b);

// The name of a protocol in the file ("ssm", ...).
const char *Config_protocolName(EcuProtocol protocol);
