// The built-in configuration. The five channels and their dials come from
// the channel table the poller and the dials use (telemetry/channels.h), so
// that names, CSV columns, conversions, labels and scales have one home.
#include "config/config_internal.h"
#include "recording/recording_files.h"
#include "telemetry/channels.h"

// The unit each built-in conversion gives its readings in.
static const char *const BUILT_IN_UNITS[TELEMETRY_CHANNEL_COUNT] = {"rpm", "km/h", "bar", "°C", "°C"};

// Matches against the table's name field, while Config_builtInChannel names its channels after
// csvColumn, so the two lookups use different fields of telemetryChannels.
int Config_findBuiltIn(const std::string &name)
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        if (name == telemetryChannels[id].name)
            return id;
    }
    return CHANNEL_NOT_BUILT_IN;
}

const char *Config_builtInName(int builtIn)
{
    // Any id out of range, including CHANNEL_NOT_BUILT_IN, gives "", so message builders can call
    // this without checking first.
    if (builtIn < 0 || builtIn >= TELEMETRY_CHANNEL_COUNT)
        return "";
    return telemetryChannels[builtIn].name;
}

const char *Config_builtInUnit(int builtIn)
{
    if (builtIn < 0 || builtIn >= TELEMETRY_CHANNEL_COUNT)
        return "";
    return BUILT_IN_UNITS[builtIn];
}

static ChannelSettings Config_builtInChannel(int id)
{
    // The source fields are set to none and scale and offset to the identity; the reading comes
    // from the built-in conversion. The cadence is the table's everyCycles.
    ChannelSettings channel;
    channel.name = telemetryChannels[id].csvColumn;
    channel.unit = BUILT_IN_UNITS[id];
    channel.builtIn = id;
    channel.ssmAddress = CHANNEL_NO_SSM_ADDRESS;
    channel.obdPid = CHANNEL_NO_OBD_PID;
    channel.byteCount = 1;
    channel.scale = 1.0;
    channel.offset = 0.0;
    channel.cadence = telemetryChannels[id].everyCycles;
    return channel;
}

static DialSettings Config_builtInDial(int id)
{
    DialSettings dial;
    dial.channel = telemetryChannels[id].csvColumn;
    dial.label = telemetryChannels[id].dialLabel;
    dial.unit = BUILT_IN_UNITS[id];
    dial.low = telemetryChannels[id].dialLow;
    dial.high = telemetryChannels[id].dialHigh;
    return dial;
}

void Config_defaults(DialcamConfig *config)
{
    *config = DialcamConfig();
    config->ecu.device = "";
    config->ecu.protocol = ECU_PROTOCOL_SSM;
    config->ecu.baud = 0;
    config->ecu.addressesPerRequest = 16;
    config->ecu.replyTimeoutMs = 200;
    config->camera.index = CAMERA_FIRST_THAT_OPENS;
    config->camera.path = "";
    config->display.fullscreen = false;
    config->recording.folder = ".";
    config->recording.enabled = true;
    config->recording.reservePercent = RECORDING_RESERVE_PERCENT;
    config->recording.keep = true;
    // Adds one channel and one matching dial per table entry, both in table order.
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        config->channels.push_back(Config_builtInChannel(id));
        config->dials.push_back(Config_builtInDial(id));
    }
    config->gps.server = "";
    config->track.minLapSeconds = 20.0;
}

// Indexed by EcuProtocol, so the order must follow the enum.
static const char *const PROTOCOL_NAMES[] = {"ssm", "ssm-batched", "elm327"};

const char *Config_protocolName(EcuProtocol protocol)
{
    return PROTOCOL_NAMES[protocol];
}

// An exact, case-sensitive match sets *protocol and returns 1; with no match it returns 0 and
// *protocol is left as it was.
int Config_findProtocol(const std::string &name, EcuProtocol *protocol)
{
    for (int kind = ECU_PROTOCOL_SSM; kind <= ECU_PROTOCOL_ELM327; kind++) {
        if (name == PROTOCOL_NAMES[kind]) {
            *protocol = (EcuProtocol)kind;
            return 1;
        }
    }
    return 0;
}

// Fills in what a file may leave out: a built-in channel's unit, and a dial's unit taken from the
// channel it names.
void Config_fillImplied(DialcamConfig *config, const ConfigOrigins &origins)
{
    for (ChannelSettings &channel : config->channels) {
        if (channel.unit.empty() && channel.builtIn != CHANNEL_NOT_BUILT_IN)
            channel.unit = BUILT_IN_UNITS[channel.builtIn];
    }
    for (size_t index = 0; index < config->dials.size(); index++) {
        DialSettings &dial = config->dials[index];
        std::string path = "dial." + std::to_string(index + 1);
        for (const ChannelSettings &channel : config->channels) {
            if (channel.name != dial.channel)
                continue;
            if (dial.unit.empty())
                dial.unit = channel.unit;
            // Only a dial written in the file without a "label" takes its channel's name; built-in
            // dials keep their label from the table.
            if (origins.count(path) != 0 && origins.count(path + ".label") == 0)
                dial.label = channel.name;
        }
    }
}
