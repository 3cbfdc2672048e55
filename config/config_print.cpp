// The configuration written as a configuration file: every setting, with a
// short comment, numbers in their shortest form that reads back to the same
// double, so that the file read back is the same configuration.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/config_internal.h"
#include "config/units.h"

std::string Config_tomlString(const std::string &text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += (char)c;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04X", c);
            quoted += escape;
        } else {
            quoted += (char)c;
        }
    }
    return quoted + "\"";
}

// Whole numbers as "140.0"; others in the fewest digits that read back as
// the same double; always with a fraction or an exponent, so that TOML
// reads a float.
static std::string ConfigPrint_number(double value)
{
    char text[64];
    // Whole numbers below 1e15 take the fixed form: 140 gives "140.0" and -40 gives "-40.0".
    // Larger whole numbers, and all others, go to the loop.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        snprintf(text, sizeof text, "%.1f", value);
        return text;
    }
    // Precision is tried from 1 digit up to 17, which is enough for any double: 0.1 stops at
    // "0.1", 0.3048 at "0.3048", and 1e20 at "1e+20".
    for (int digits = 1; digits <= 17; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value)
            break;
    }
    std::string shown = text;
    // Text with no point and no exponent would read as a TOML integer; for example,
    // 1234567890123456 comes out of %.16g that way, so ".0" is added. "inf" and "nan" contain an n
    // and are left as they are.
    if (shown.find_first_of(".en") == std::string::npos)
        shown += ".0";
    return shown;
}

static std::string ConfigPrint_hex(int value, int width)
{
    char text[16];
    // The value is written zero-padded to width in upper-case hex: SSM address 0xE at width 6 is
    // "0x00000E", PID 12 at width 2 is "0x0C". TOML reads hex integers back as the same number.
    snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

static std::string ConfigPrint_point(const GeoPoint &point)
{
    return "[" + ConfigPrint_number(point.latitude) + ", " + ConfigPrint_number(point.longitude) + "]";
}

static std::string ConfigPrint_line(const GeoLine &line)
{
    return "[" + ConfigPrint_point(line.a) + ", " + ConfigPrint_point(line.b) + "]";
}

static std::string ConfigPrint_camera(const CameraSettings &camera)
{
    // The index is written only when one is set; otherwise the path, "" included, is written as a
    // string. This is the same split ConfigKeys_storeCamera makes when reading.
    if (camera.index != CAMERA_FIRST_THAT_OPENS)
        return std::to_string(camera.index);
    return Config_tomlString(camera.path);
}

static std::string ConfigPrint_bool(bool value)
{
    return value ? "true" : "false";
}

static void ConfigPrint_ecu(std::string *out, const EcuSettings &ecu)
{
    *out += "[ecu]\n"
            "# Serial device of the ECU link; \"\" is COM2: /dev/COM2 (a udev link), else /dev/ttyS1.\n"
            "device = " + Config_tomlString(ecu.device) + "\n"
            "# Kind of link: \"ssm\", \"ssm-batched\" or \"elm327\".\n"
            "protocol = " + Config_tomlString(Config_protocolName(ecu.protocol)) + "\n"
            "# Line speed in baud; 0 is the kind's own (ssm: 4800; elm327: 38400, then 9600).\n"
            "baud = " + std::to_string(ecu.baud) + "\n"
            "# ssm-batched: most addresses in one request (2 to 84; a two-byte value needs both in one).\n"
            "addresses_per_request = " + std::to_string(ecu.addressesPerRequest) + "\n"
            "# ssm-batched: milliseconds a reply may take to come whole (10 to 10000); elm327\n"
            "# waits for the adapter's prompt, which ends every reply.\n"
            "reply_timeout_ms = " + std::to_string(ecu.replyTimeoutMs) + "\n\n";
}

static void ConfigPrint_devices(std::string *out, const DialcamConfig &config)
{
    *out += "[camera]\n"
            "# Camera number n (/dev/video<n>), a device path, or \"\" for the first that opens.\n"
            "device = " + ConfigPrint_camera(config.camera) + "\n\n"
            "[display]\n"
            "# Fill the screen with the window.\n"
            "fullscreen = " + ConfigPrint_bool(config.display.fullscreen) + "\n\n";
}

static void ConfigPrint_recording(std::string *out, const RecordingSettings &recording)
{
    *out += "[recording]\n"
            "# Folder capture.avi and capture.csv are written in (\".\" is the working folder).\n"
            "folder = " + Config_tomlString(recording.folder) + "\n"
            "# false records nothing.\n"
            "enabled = " + ConfigPrint_bool(recording.enabled) + "\n"
            "# Free space kept on the recording's disk, in percent of its size (0 to 90):\n"
            "# the oldest kept drives are deleted to keep it.\n"
            "reserve_percent = " + std::to_string(recording.reservePercent) + "\n"
            "# Keep earlier drives as capture-YYYYMMDD-HHMMSS.avi and .csv.\n"
            "keep = " + ConfigPrint_bool(recording.keep) + "\n\n";
}

static void ConfigPrint_gpsAndTrack(std::string *out, const DialcamConfig &config)
{
    // An empty optional prints as [], which ConfigKeys_storeStartFinish reads back as no line. An
    // empty list of sectors prints as [] as well.
    std::string startFinish = config.track.startFinish ? ConfigPrint_line(*config.track.startFinish) : "[]";
    std::string sectors = "[";
    for (size_t index = 0; index < config.track.sectors.size(); index++)
        sectors += (index > 0 ? ", " : "") + ConfigPrint_line(config.track.sectors[index]);
    sectors += "]";
    *out += "[gps]\n"
            "# gpsd as \"HOST:PORT\" (gpsd listens on \"localhost:2947\"); \"\" for no GPS.\n"
            "server = " + Config_tomlString(config.gps.server) + "\n\n"
            "[track]\n"
            "# Start/finish line: two points across the track, [[lat1, lon1], [lat2, lon2]]\n"
            "# in degrees; [] for no lap timing.\n"
            "start_finish = " + startFinish + "\n"
            "# Sector lines in driving order, each written like start_finish.\n"
            "sectors = " + sectors + "\n"
            "# A crossing sooner than this many seconds after the last one is no lap.\n"
            "min_lap_s = " + ConfigPrint_number(config.track.minLapSeconds) + "\n\n";
}

static void ConfigPrint_channel(std::string *out, const ChannelSettings &channel)
{
    *out += "[[channel]]\n"
            "name = " + Config_tomlString(channel.name) + "\n"
            "unit = " + Config_tomlString(channel.unit) + "\n";
    // A built-in channel gets its builtin name only; ssm_address, obd_pid, bytes, scale and offset
    // are left out for it.
    if (channel.builtIn != CHANNEL_NOT_BUILT_IN) {
        *out += "builtin = " + Config_tomlString(Config_builtInName(channel.builtIn)) + "\n";
    } else {
        // A source left at CHANNEL_NO_SSM_ADDRESS or CHANNEL_NO_OBD_PID is not written. Reading
        // the file back starts each table from ConfigKeys_newChannel, which sets those same
        // values.
        if (channel.ssmAddress != CHANNEL_NO_SSM_ADDRESS)
            *out += "ssm_address = " + ConfigPrint_hex(channel.ssmAddress, 6) + "\n";
        if (channel.obdPid != CHANNEL_NO_OBD_PID)
            *out += "obd_pid = " + ConfigPrint_hex(channel.obdPid, 2) + "\n";
        *out += "bytes = " + std::to_string(channel.byteCount) + "\n"
                "scale = " + ConfigPrint_number(channel.scale) + "\n"
                "offset = " + ConfigPrint_number(channel.offset) + "\n";
    }
    *out += "cadence = " + std::to_string(channel.cadence) + "\n\n";
}

static void ConfigPrint_channels(std::string *out, const std::vector<ChannelSettings> &channels)
{
    *out += "# The values read from the ECU, in the order of the CSV's columns; a\n"
            "# [[channel]] list in a file replaces the built-in one.\n"
            "#   name: its CSV column (letters, digits, _); dials name it so.\n"
            "#   unit: the unit of its readings, one of\n"
            "#     " + Units_allNames() + ".\n"
            "#   builtin: one of the five built-in conversions: \"rpm\", \"speed\", \"boost\",\n"
            "#     \"coolant\", \"intakeAir\". A channel of one's own has instead its\n"
            "#     ssm_address (24 bits) or obd_pid (OBD-II mode 01), bytes (1 or 2,\n"
            "#     big-endian), scale and offset: value = raw * scale + offset.\n"
            "#   cadence: read in every n-th cycle (1 to 255); elm327: every n tenths of a\n"
            "#     second, its cycle being as fast as the car answers.\n\n";
    for (const ChannelSettings &channel : channels)
        ConfigPrint_channel(out, channel);
}

static void ConfigPrint_dial(std::string *out, const DialSettings &dial)
{
    *out += "[[dial]]\n"
            "channel = " + Config_tomlString(dial.channel) + "\n"
            "label = " + Config_tomlString(dial.label) + "\n"
            "unit = " + Config_tomlString(dial.unit) + "\n"
            "low = " + ConfigPrint_number(dial.low) + "\n"
            "high = " + ConfigPrint_number(dial.high) + "\n";
    // An unset optional is left out rather than written, so it stays unset when the file is read
    // back.
    if (dial.warnAbove)
        *out += "warn_above = " + ConfigPrint_number(*dial.warnAbove) + "\n";
    if (dial.warnBelow)
        *out += "warn_below = " + ConfigPrint_number(*dial.warnBelow) + "\n";
    *out += "\n";
}

static void ConfigPrint_dials(std::string *out, const std::vector<DialSettings> &dials)
{
    *out += "# The dials along the bottom, left to right, 1 to 6; a [[dial]] list in a\n"
            "# file replaces the built-in one.\n"
            "#   channel: the name of the channel shown.\n"
            "#   label: the text under the value (at most 15 characters).\n"
            "#   unit: the unit shown, converted from the channel's: km/h or mph,\n"
            "#     °C or °F, bar, psi or kPa.\n"
            "#   low, high: the readings at the ends of the scale, in the unit shown.\n"
            "#   warn_above, warn_below (optional): past them the value text and the\n"
            "#     needle turn red.\n\n";
    for (const DialSettings &dial : dials)
        ConfigPrint_dial(out, dial);
}

std::string Config_format(const DialcamConfig &config)
{
    std::string out = "# dialcam configuration (TOML), read with dialcam --config FILE.\n"
                      "# A setting left out keeps its built-in default; options on the command\n"
                      "# line take precedence over this file.\n\n";
    // The sections come out in a fixed order, each ending in a blank line, with the channels
    // before the dials.
    ConfigPrint_ecu(&out, config.ecu);
    ConfigPrint_devices(&out, config);
    ConfigPrint_recording(&out, config.recording);
    ConfigPrint_gpsAndTrack(&out, config);
    ConfigPrint_channels(&out, config.channels);
    ConfigPrint_dials(&out, config.dials);
    // Every part ends in "\n\n", so dropping the last character leaves the file ending in a single
    // newline. out is never empty here, since it starts with the header.
    out.erase(out.size() - 1);  // the blank line after the last table
    return out;
}
