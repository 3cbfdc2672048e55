// The keys of the configuration file and how each is stored. A key's own
// type and range are checked by the reader from the rules here; what only
// makes sense of a value as a whole (a protocol's name, a server address,
// a line across the track) is checked as it is stored.
#include <cmath>

#include "config/config_internal.h"
#include "config/config_keys.h"

// Settings of the single sections.

static std::string ConfigKeys_storeProtocol(DialcamConfig *config, const ConfigValue &value)
{
    // A name Config_findProtocol does not know gives 0 here and the message below. The reader has
    // already checked that the value is a string.
    if (!Config_findProtocol(value.text, &config->ecu.protocol))
        return "must be \"ssm\", \"ssm-batched\" or \"elm327\", not \"" + value.text + "\"";
    return "";
}

static std::string ConfigKeys_storeBaud(DialcamConfig *config, const ConfigValue &value)
{
    // The reader has already held the value to 0 through 4000000 by the rule in ECU_KEYS. This
    // closes the gap from 1 to 299, so 0 and 300 pass while 299 is refused.
    if (value.integer != 0 && value.integer < 300)
        return "must be 0 (the kind's own) or 300 to 4000000, not " + std::to_string(value.integer);
    config->ecu.baud = (int)value.integer;
    return "";
}

static std::string ConfigKeys_storeCamera(DialcamConfig *config, const ConfigValue &value)
{
    // The rule is KEY_ANY, so the TOML type is sorted out here: an integer is a camera number, a
    // string is a path, and anything else is an error.
    if (value.node->is_integer()) {
        // The number stays int64_t until it is range-checked, so a huge value such as 5000000000
        // is refused rather than cut short by the int cast.
        int64_t index = value.node->value<int64_t>().value_or(-1);
        if (index < 0 || index > 999)
            return "must be a camera number 0 to 999, a device path or \"\", not " + std::to_string(index);
        config->camera.index = (int)index;
        // Clearing the path keeps index and path from both naming a camera. The printer writes the
        // number whenever index is not CAMERA_FIRST_THAT_OPENS.
        config->camera.path = "";
        return "";
    }
    if (!value.node->is_string())
        return "must be a camera number, a device path or \"\"";
    // Any string, even "", selects by path. Setting the index to CAMERA_FIRST_THAT_OPENS is what
    // tells the printer to write the path back as a string.
    config->camera.index = CAMERA_FIRST_THAT_OPENS;
    config->camera.path = value.node->value<std::string>().value_or("");
    return "";
}

static std::string ConfigKeys_storeFolder(DialcamConfig *config, const ConfigValue &value)
{
    // An empty folder is refused here, just as an empty --output is refused in
    // Config_applyOptions.
    if (value.text.empty())
        return "must name a folder (\".\" is the working folder)";
    config->recording.folder = value.text;
    return "";
}

// "" (no GPS) or HOST:PORT with a port 1 to 65535.
static std::string ConfigKeys_storeGpsServer(DialcamConfig *config, const ConfigValue &value)
{
    const std::string &server = value.text;
    if (!server.empty()) {
        // rfind takes the last colon, so only what follows it is the port: "localhost:2947" gives
        // "2947", and a host that holds colons of its own keeps them.
        size_t colon = server.rfind(':');
        std::string port = colon == std::string::npos ? "" : server.substr(colon + 1);
        // Five digits at most keeps std::stol far from overflow and leaves the range to the test
        // below: "70000" passes here and fails there, while "123456" fails here.
        bool portIsNumber = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
        // colon == 0 refuses an empty host such as ":2947". A server with no colon, or one ending
        // in a colon, has an empty port and is refused as well.
        if (colon == 0 || !portIsNumber || std::stol(port) < 1 || std::stol(port) > 65535)
            return "must be HOST:PORT (gpsd listens on localhost:2947) or \"\" for no GPS, not \"" + server + "\"";
    }
    // "" skips every test above and is stored as it is, meaning no GPS.
    config->gps.server = server;
    return "";
}

// A point [latitude, longitude] in degrees.
static std::string ConfigKeys_takePoint(const toml::node &node, GeoPoint *point)
{
    // Both elements must be numbers, integer or float, so [51, 0] is taken as well as [51.0, 0.0].
    const toml::array *pair = node.as_array();
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number())
        return "must be [latitude, longitude] in degrees";
    point->latitude = (*pair)[0].value<double>().value_or(NAN);
    point->longitude = (*pair)[1].value<double>().value_or(NAN);
    // The tests are written as !(x <= limit) so that NaN, for which every comparison is false, is
    // refused along with values past the limit: a latitude of 90.5 fails, a longitude of -180
    // passes.
    if (!(std::fabs(point->latitude) <= 90.0) || !(std::fabs(point->longitude) <= 180.0))
        return "has a point outside -90 to 90 degrees of latitude or -180 to 180 of longitude";
    return "";
}

// A line [[lat, lon], [lat, lon]] across the track, between two points.
static std::string ConfigKeys_takeLine(const toml::node &node, GeoLine *line)
{
    const toml::array *points = node.as_array();
    if (points == nullptr || points->size() != 2)
        return "must be two points [[lat1, lon1], [lat2, lon2]]";
    // The first wrong point stops the line and its message is returned. On failure *line may be
    // partly filled, but both callers store it only on success.
    std::string wrong = ConfigKeys_takePoint((*points)[0], &line->a);
    if (wrong.empty())
        wrong = ConfigKeys_takePoint((*points)[1], &line->b);
    // Only exact equality is refused, so two points that differ in the last digit still make a
    // valid, very short line.
    if (wrong.empty() && line->a.latitude == line->b.latitude && line->a.longitude == line->b.longitude)
        wrong = "must be two different points";
    return wrong;
}

static std::string ConfigKeys_storeStartFinish(DialcamConfig *config, const ConfigValue &value)
{
    const toml::array *array = value.node->as_array();
    // [] is the one value that turns lap timing off, by emptying the optional. Any other value
    // must be a full line.
    if (array != nullptr && array->empty()) {
        config->track.startFinish.reset();
        return "";
    }
    GeoLine line{};
    std::string wrong = ConfigKeys_takeLine(*value.node, &line);
    // The suffix also serves a value that is no array at all, such as a string, which takeLine
    // rejects with its first message.
    if (!wrong.empty())
        return wrong + ", or [] for none";
    config->track.startFinish = line;
    return "";
}

static std::string ConfigKeys_storeSectors(DialcamConfig *config, const ConfigValue &value)
{
    const toml::array *array = value.node->as_array();
    if (array == nullptr)
        return "must be a list of lines [ [[lat1, lon1], [lat2, lon2]], ... ]";
    // The lines are gathered in a local list and stored only when every one is good, so a bad
    // sector leaves the earlier sectors untouched rather than half replaced. [] stores an empty
    // list.
    std::vector<GeoLine> sectors;
    for (const toml::node &element : *array) {
        GeoLine line{};
        std::string wrong = ConfigKeys_takeLine(element, &line);
        if (!wrong.empty())
            return "has a sector line that " + wrong;
        sectors.push_back(line);
    }
    config->track.sectors = sectors;
    return "";
}

// The reader checks each rule's low and high before store is called. Every rule here with 0, 0 is
// a string, boolean or KEY_ANY rule, kinds for which no range applies.
static const KeyRule<DialcamConfig> ECU_KEYS[] = {
    {"device", KEY_STRING, 0, 0, [](DialcamConfig *c, const ConfigValue &v) { c->ecu.device = v.text; return std::string(); }},
    {"protocol", KEY_STRING, 0, 0, ConfigKeys_storeProtocol},
    {"baud", KEY_INTEGER, 0, 4000000, ConfigKeys_storeBaud},
    // An SSM request's size byte, 2 + 3 per address, holds at most 84.
    {"addresses_per_request", KEY_INTEGER, 2, 84,
     [](DialcamConfig *c, const ConfigValue &v) { c->ecu.addressesPerRequest = (int)v.integer; return std::string(); }},
    {"reply_timeout_ms", KEY_INTEGER, 10, 10000,
     [](DialcamConfig *c, const ConfigValue &v) { c->ecu.replyTimeoutMs = (int)v.integer; return std::string(); }},
};

static const KeyRule<DialcamConfig> CAMERA_KEYS[] = {
    {"device", KEY_ANY, 0, 0, ConfigKeys_storeCamera},
};

static const KeyRule<DialcamConfig> DISPLAY_KEYS[] = {
    {"fullscreen", KEY_BOOLEAN, 0, 0,
     [](DialcamConfig *c, const ConfigValue &v) { c->display.fullscreen = v.boolean; return std::string(); }},
};

static const KeyRule<DialcamConfig> RECORDING_KEYS[] = {
    {"folder", KEY_STRING, 0, 0, ConfigKeys_storeFolder},
    {"enabled", KEY_BOOLEAN, 0, 0,
     [](DialcamConfig *c, const ConfigValue &v) { c->recording.enabled = v.boolean; return std::string(); }},
    {"reserve_percent", KEY_INTEGER, 0, 90,
     [](DialcamConfig *c, const ConfigValue &v) { c->recording.reservePercent = (int)v.integer; return std::string(); }},
    {"keep", KEY_BOOLEAN, 0, 0,
     [](DialcamConfig *c, const ConfigValue &v) { c->recording.keep = v.boolean; return std::string(); }},
};

static const KeyRule<DialcamConfig> GPS_KEYS[] = {
    {"server", KEY_STRING, 0, 0, ConfigKeys_storeGpsServer},
};

// start_finish and sectors are KEY_ANY because their shape, nested arrays of points, is checked by
// their own store functions. min_lap_s runs from 1 second to 86400, one day.
static const KeyRule<DialcamConfig> TRACK_KEYS[] = {
    {"start_finish", KEY_ANY, 0, 0, ConfigKeys_storeStartFinish},
    {"sectors", KEY_ANY, 0, 0, ConfigKeys_storeSectors},
    {"min_lap_s", KEY_NUMBER, 1, 86400,
     [](DialcamConfig *c, const ConfigValue &v) { c->track.minLapSeconds = v.number; return std::string(); }},
};

// Settings of each [[channel]] and [[dial]].

// Channel names are CSV column names: kept to characters that need no
// quoting there.
static std::string ConfigKeys_storeChannelName(ChannelSettings *channel, const ConfigValue &value)
{
    const std::string &name = value.text;
    const char *allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    // The limit of 40 characters from [A-Za-z0-9_] keeps the name usable as a CSV header without
    // quoting: "oil_temp" passes, while "oil temp" and "oil,temp" do not.
    if (name.empty() || name.size() > 40 || name.find_first_not_of(allowed) != std::string::npos)
        return "must be 1 to 40 letters, digits or _ (it is the CSV column), not \"" + name + "\"";
    channel->name = name;
    return "";
}

static std::string ConfigKeys_storeBuiltIn(ChannelSettings *channel, const ConfigValue &value)
{
    // The name is looked up as written. The list in the message repeats the names by hand, so it
    // must stay in step with Config_findBuiltIn.
    int builtIn = Config_findBuiltIn(value.text);
    if (builtIn == CHANNEL_NOT_BUILT_IN) {
        return "must be one of \"rpm\", \"speed\", \"boost\", \"coolant\", \"intakeAir\", not \"" + value.text +
               "\"";
    }
    channel->builtIn = builtIn;
    return "";
}

static std::string ConfigKeys_storeLabel(DialSettings *dial, const ConfigValue &value)
{
    // The limit counts bytes, not characters, so a UTF-8 label that holds a two-byte letter such
    // as ° has fewer than 15 letters to spend.
    if (value.text.size() > 15)
        return "must be at most 15 characters, not \"" + value.text + "\"";
    for (unsigned char c : value.text) {
        // Bytes 0x80 and up are let through, so UTF-8 text stays allowed. Only the C0 controls and
        // DEL are refused.
        if (c < 0x20 || c == 0x7F)
            return "must not hold control characters";
    }
    dial->label = value.text;
    return "";
}

static const KeyRule<ChannelSettings> CHANNEL_KEYS[] = {
    {"name", KEY_STRING, 0, 0, ConfigKeys_storeChannelName},
    {"unit", KEY_STRING, 0, 0, [](ChannelSettings *c, const ConfigValue &v) { c->unit = v.text; return std::string(); }},
    {"builtin", KEY_STRING, 0, 0, ConfigKeys_storeBuiltIn},
    {"ssm_address", KEY_INTEGER, 0, 0xFFFFFF,
     [](ChannelSettings *c, const ConfigValue &v) { c->ssmAddress = (int32_t)v.integer; return std::string(); }},
    {"obd_pid", KEY_INTEGER, 0, 255,
     [](ChannelSettings *c, const ConfigValue &v) { c->obdPid = (int)v.integer; return std::string(); }},
    {"bytes", KEY_INTEGER, 1, 2,
     [](ChannelSettings *c, const ConfigValue &v) { c->byteCount = (int)v.integer; return std::string(); }},
    {"scale", KEY_NUMBER, ANY_LOW, ANY_HIGH,
     [](ChannelSettings *c, const ConfigValue &v) { c->scale = v.number; return std::string(); }},
    {"offset", KEY_NUMBER, ANY_LOW, ANY_HIGH,
     [](ChannelSettings *c, const ConfigValue &v) { c->offset = v.number; return std::string(); }},
    {"cadence", KEY_INTEGER, 1, 255,
     [](ChannelSettings *c, const ConfigValue &v) { c->cadence = (int)v.integer; return std::string(); }},
};

static const KeyRule<DialSettings> DIAL_KEYS[] = {
    {"channel", KEY_STRING, 0, 0, [](DialSettings *d, const ConfigValue &v) { d->channel = v.text; return std::string(); }},
    {"label", KEY_STRING, 0, 0, ConfigKeys_storeLabel},
    {"unit", KEY_STRING, 0, 0, [](DialSettings *d, const ConfigValue &v) { d->unit = v.text; return std::string(); }},
    {"low", KEY_NUMBER, ANY_LOW, ANY_HIGH, [](DialSettings *d, const ConfigValue &v) { d->low = v.number; return std::string(); }},
    {"high", KEY_NUMBER, ANY_LOW, ANY_HIGH,
     [](DialSettings *d, const ConfigValue &v) { d->high = v.number; return std::string(); }},
    {"warn_above", KEY_NUMBER, ANY_LOW, ANY_HIGH,
     [](DialSettings *d, const ConfigValue &v) { d->warnAbove = v.number; return std::string(); }},
    {"warn_below", KEY_NUMBER, ANY_LOW, ANY_HIGH,
     [](DialSettings *d, const ConfigValue &v) { d->warnBelow = v.number; return std::string(); }},
};

// A [[channel]] as the file starts it, before its keys: no source yet, one
// byte, read as it is, every cycle.
ChannelSettings ConfigKeys_newChannel(void)
{
    // Only what a [[channel]] may leave out is set here; name and unit are left to the file.
    // CHANNEL_NO_SSM_ADDRESS and CHANNEL_NO_OBD_PID are the values the printer tests in order to
    // leave those keys out.
    ChannelSettings channel;
    channel.builtIn = CHANNEL_NOT_BUILT_IN;
    channel.ssmAddress = CHANNEL_NO_SSM_ADDRESS;
    channel.obdPid = CHANNEL_NO_OBD_PID;
    channel.byteCount = 1;
    channel.scale = 1.0;
    channel.offset = 0.0;
    channel.cadence = 1;
    return channel;
}

DialSettings ConfigKeys_newDial(void)
{
    DialSettings dial;
    // Label and unit are not set here. A dial that does not give them takes them from its channel
    // in Config_fillImplied.
    dial.low = 0.0;
    dial.high = 0.0;
    return dial;
}

// Dividing sizeof the array by sizeof one element counts its elements. This works only on an array
// in scope, not on a pointer, and each table above is such an array.
#define CONFIG_KEYS(array) {array, sizeof array / sizeof array[0]}

// [[channel]] and [[dial]] are not in this list. They have rule sets of their own, channelKeys and
// dialKeys below, applied to each table of the array.
const ConfigSection configSections[] = {
    {"ecu", CONFIG_KEYS(ECU_KEYS)},
    {"camera", CONFIG_KEYS(CAMERA_KEYS)},
    {"display", CONFIG_KEYS(DISPLAY_KEYS)},
    {"recording", CONFIG_KEYS(RECORDING_KEYS)},
    {"gps", CONFIG_KEYS(GPS_KEYS)},
    {"track", CONFIG_KEYS(TRACK_KEYS)},
};
// The count is taken from the array itself, so adding a section above needs no other change.
const size_t configSectionCount = sizeof configSections / sizeof configSections[0];

const KeyRules<ChannelSettings> channelKeys = CONFIG_KEYS(CHANNEL_KEYS);
const KeyRules<DialSettings> dialKeys = CONFIG_KEYS(DIAL_KEYS);
