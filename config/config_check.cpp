// The checks of a whole configuration, made once everything is read: those
// that relate settings to each other (a dial and its channel, units, names,
// counts). Each setting's own type and range are checked as it is read.
#include <cstdio>

#include "config/config_internal.h"
#include "config/units.h"

// Room for more than any car needs, small enough for one CSV row.
enum { CONFIG_MAX_CHANNELS = 64 };

// Holds what every check needs in order to report a failure: the origins map from setting paths to
// the place each was given, the file name passed along with a path to Config_originOf, and the
// list that collects one error line per failure.
struct CheckContext {
    const ConfigOrigins *origins;
    std::string fileName;
    ConfigErrors *errors;
};

// Each failure is filed at the place Config_originOf finds for path, so callers pass the most
// specific path they can, such as "dial.2.unit" rather than "dial.2".
static void ConfigCheck_fail(const CheckContext &context, const std::string &path, const std::string &message)
{
    Config_addError(context.errors, Config_originOf(*context.origins, path, context.fileName), message);
}

// %.15g drops a trailing fraction and keeps up to 15 significant digits: 8000.0 prints as "8000"
// and 0.25 as "0.25", which is how a user would write them in the file.
static std::string ConfigCheck_number(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Counts from 1, as a reader counts tables in the file: index 0 named "oil" gives [[channel]] 1
// ("oil").
static std::string ConfigCheck_channelTitle(size_t index, const ChannelSettings &channel)
{
    return "[[channel]] " + std::to_string(index + 1) + " (\"" + channel.name + "\")";
}

// A path counts as given only when the reader recorded an origin for it; the built-in defaults
// record none. This lets a check tell a setting that was written from one left at its built-in
// value.
static int ConfigCheck_given(const CheckContext &context, const std::string &path)
{
    return context.origins->count(path) != 0;
}

// A built-in channel has its conversion and its unit; the keys of a
// channel of one's own do not apply to it.
static void ConfigCheck_builtInChannel(const CheckContext &context, size_t index, const ChannelSettings &channel)
{
    // The path ends with a dot so each key can be appended to it, as in "channel.2.scale". Only
    // the presence of a key is tested, never its stored value, so the default scale of 1.0 on a
    // built-in channel raises nothing unless "scale" was written.
    std::string path = "channel." + std::to_string(index + 1) + ".";
    for (const char *key : {"ssm_address", "obd_pid", "bytes", "scale", "offset"}) {
        if (ConfigCheck_given(context, path + key))
            ConfigCheck_fail(context, path + key,
                             "\"" + std::string(key) + "\" does not apply to " + ConfigCheck_channelTitle(index, channel) +
                                 ", which is built in (\"" + Config_builtInName(channel.builtIn) + "\")");
    }
    // The test is an exact text match against the built-in unit. For example, a built-in "km/h"
    // channel given the unit "mph" fails here, and the message steers the user to the dial's unit
    // instead.
    if (channel.unit != Config_builtInUnit(channel.builtIn))
        ConfigCheck_fail(context, path + "unit",
                         ConfigCheck_channelTitle(index, channel) + " reads in \"" + Config_builtInUnit(channel.builtIn) +
                             "\", not \"" + channel.unit + "\"; a dial can show it in another unit");
}

// A channel of one's own needs a source the configured kind of link reads.
static void ConfigCheck_ownChannel(const CheckContext &context, const DialcamConfig &config, size_t index,
                                   const ChannelSettings &channel)
{
    std::string path = "channel." + std::to_string(index + 1);
    // The key that is required depends on the kind of link. elm327 reads only obd_pid, and both
    // SSM kinds read only ssm_address, so a channel with nothing but an obd_pid fails under ssm,
    // and the reverse.
    bool elm327 = config.ecu.protocol == ECU_PROTOCOL_ELM327;
    const char *sourceKey = elm327 ? "obd_pid" : "ssm_address";
    bool hasSource = elm327 ? channel.obdPid != CHANNEL_NO_OBD_PID : channel.ssmAddress != CHANNEL_NO_SSM_ADDRESS;
    if (!hasSource) {
        ConfigCheck_fail(context, path,
                         ConfigCheck_channelTitle(index, channel) + " has no \"" + sourceKey + "\" for protocol \"" +
                             Config_protocolName(config.ecu.protocol) + "\" (nor \"builtin\")");
    }
    // A 2-byte read takes the address and the one after it. At 0xFFFFFF, the top of the 24-bit
    // range, there is no byte after it.
    if (channel.ssmAddress != CHANNEL_NO_SSM_ADDRESS && channel.byteCount == 2 && channel.ssmAddress == 0xFFFFFF)
        ConfigCheck_fail(context, path + ".ssm_address",
                         ConfigCheck_channelTitle(index, channel) + " has 2 bytes from 0xFFFFFF, the last address");
}

// The unit is checked for every channel before the built-in or own-channel rules. An empty unit is
// filed at the channel's own path, because there is no unit key to point at.
static void ConfigCheck_channel(const CheckContext &context, const DialcamConfig &config, size_t index)
{
    const ChannelSettings &channel = config.channels[index];
    std::string path = "channel." + std::to_string(index + 1);
    if (channel.unit.empty())
        ConfigCheck_fail(context, path, ConfigCheck_channelTitle(index, channel) + " has no \"unit\"");
    else if (Units_find(channel.unit.c_str()) == UNIT_UNKNOWN)
        ConfigCheck_fail(context, path + ".unit",
                         "unknown unit \"" + channel.unit + "\" in " + ConfigCheck_channelTitle(index, channel) +
                             " (known: " + Units_allNames() + ")");
    if (channel.builtIn != CHANNEL_NOT_BUILT_IN)
        ConfigCheck_builtInChannel(context, index, channel);
    else
        ConfigCheck_ownChannel(context, config, index, channel);
}

// Two channels with one name would be two CSV columns of one name, and a
// dial could not tell them apart; two with one built-in source would be
// one reading twice.
static void ConfigCheck_channelsDistinct(const CheckContext &context, const DialcamConfig &config)
{
    // Each pair is compared once, a later channel against every earlier one, and the error goes on
    // the later channel's key so that it points at the repeat. With three channels named "oil",
    // channel 2 gets one error and channel 3 gets two.
    for (size_t later = 1; later < config.channels.size(); later++) {
        const ChannelSettings &channel = config.channels[later];
        for (size_t earlier = 0; earlier < later; earlier++) {
            const ChannelSettings &other = config.channels[earlier];
            std::string pair = " ([[channel]] " + std::to_string(earlier + 1) + " and " + std::to_string(later + 1) + ")";
            if (channel.name == other.name)
                ConfigCheck_fail(context, "channel." + std::to_string(later + 1) + ".name",
                                 "two channels are named \"" + channel.name + "\"" + pair);
            // Own channels all carry CHANNEL_NOT_BUILT_IN, so the first test keeps them from being
            // reported as duplicates of one another.
            if (channel.builtIn != CHANNEL_NOT_BUILT_IN && channel.builtIn == other.builtIn)
                ConfigCheck_fail(context, "channel." + std::to_string(later + 1) + ".builtin",
                                 "two channels read the built-in \"" + std::string(Config_builtInName(channel.builtIn)) +
                                     "\"" + pair);
        }
    }
}

// Returns the first channel with that name, so with duplicate names a dial binds to the earliest.
// The pointer points into config.channels.
static const ChannelSettings *ConfigCheck_findChannel(const DialcamConfig &config, const std::string &name)
{
    for (const ChannelSettings &channel : config.channels) {
        if (channel.name == name)
            return &channel;
    }
    return nullptr;
}

// An unknown dial unit ends the check, because there is nothing to convert to.
static void ConfigCheck_dialUnit(const CheckContext &context, size_t index, const DialSettings &dial,
                                 const ChannelSettings &channel)
{
    std::string path = "dial." + std::to_string(index + 1) + ".unit";
    std::string title = "[[dial]] " + std::to_string(index + 1);
    UnitId shown = Units_find(dial.unit.c_str());
    if (shown == UNIT_UNKNOWN) {
        ConfigCheck_fail(context, path,
                         "unknown unit \"" + dial.unit + "\" in " + title + " (known: " + Units_allNames() + ")");
        return;
    }
    // When the channel's own unit is unknown, ConfigCheck_channel has already reported it, so the
    // conversion test is skipped rather than adding a second error for the same mistake.
    UnitId read = Units_find(channel.unit.c_str());
    if (read != UNIT_UNKNOWN && !Units_canConvert(read, shown))
        ConfigCheck_fail(context, path,
                         title + " cannot show \"" + channel.name + "\" in \"" + dial.unit + "\": it reads in \"" +
                             channel.unit + "\"");
}

// A dial's scale; one that lacks an end has been reported as it was read.
static void ConfigCheck_dialScale(const CheckContext &context, size_t index, const DialSettings &dial)
{
    std::string path = "dial." + std::to_string(index + 1);
    std::string title = "[[dial]] " + std::to_string(index + 1);
    // A dial written in the file that lacks low or high was already reported by the reader's
    // required keys, so its scale is not compared. Built-in dials have no origin and are always
    // checked.
    bool fromFile = ConfigCheck_given(context, path);
    if (fromFile && (!ConfigCheck_given(context, path + ".low") || !ConfigCheck_given(context, path + ".high")))
        return;
    // Written as !(low < high) so that equal ends fail as well: low 0 with high 0 is reported.
    if (!(dial.low < dial.high))
        ConfigCheck_fail(context, path + ".high",
                         "\"high\" in " + title + " must be above \"low\" (" + ConfigCheck_number(dial.low) + "), not " +
                             ConfigCheck_number(dial.high));
    // Checked only when both warnings are set, and the inequality is strict: warn_below 90 with
    // warn_above 90 fails.
    if (dial.warnAbove && dial.warnBelow && !(*dial.warnBelow < *dial.warnAbove))
        ConfigCheck_fail(context, path + ".warn_below",
                         "\"warn_below\" in " + title + " must be below \"warn_above\" (" +
                             ConfigCheck_number(*dial.warnAbove) + "), not " + ConfigCheck_number(*dial.warnBelow));
}

static void ConfigCheck_dial(const CheckContext &context, const DialcamConfig &config, size_t index)
{
    const DialSettings &dial = config.dials[index];
    const ChannelSettings *channel = ConfigCheck_findChannel(config, dial.channel);
    // The built-in dials name the built-in channels: a file that lists
    // channels of its own lists its dials too.
    std::string path = "dial." + std::to_string(index + 1);
    // The prefix marks a dial that still comes from the defaults, and it is empty for any dial
    // written in the file.
    std::string builtIn = ConfigCheck_given(context, path) ? "" : "the built-in ";
    if (channel == nullptr)
        ConfigCheck_fail(context, path + ".channel",
                         builtIn + "[[dial]] " + std::to_string(index + 1) + " names channel \"" + dial.channel +
                             "\", which is not a [[channel]]");
    else
        ConfigCheck_dialUnit(context, index, dial, *channel);
    // The scale is checked even when the channel is missing, so one run can report both faults of
    // a dial.
    ConfigCheck_dialScale(context, index, dial);
}

static void ConfigCheck_counts(const CheckContext &context, const DialcamConfig &config)
{
    if (config.channels.empty())
        ConfigCheck_fail(context, "channel", "no [[channel]]: at least one is needed");
    // A count error is filed at the first element past the limit: 65 channels report at
    // "channel.65" and 7 dials at "dial.7", which usually carry an origin in the file.
    if (config.channels.size() > CONFIG_MAX_CHANNELS)
        ConfigCheck_fail(context, "channel." + std::to_string(CONFIG_MAX_CHANNELS + 1),
                         std::to_string(config.channels.size()) + " channels; at most " +
                             std::to_string(CONFIG_MAX_CHANNELS) + " can be read");
    if (config.dials.empty())
        ConfigCheck_fail(context, "dial", "no [[dial]]: at least one is needed");
    if (config.dials.size() > CONFIG_MAX_DIALS)
        ConfigCheck_fail(context, "dial." + std::to_string(CONFIG_MAX_DIALS + 1),
                         std::to_string(config.dials.size()) + " dials; at most " + std::to_string(CONFIG_MAX_DIALS) +
                             " fit along the bottom");
}

static void ConfigCheck_track(const CheckContext &context, const DialcamConfig &config)
{
    // Sector splits are measured between crossings of the start-finish line, so sectors without
    // that line cannot be timed.
    if (!config.track.startFinish && !config.track.sectors.empty())
        ConfigCheck_fail(context, "track.sectors", "\"sectors\" in [track] need a \"start_finish\" line");
}

void Config_check(const DialcamConfig &config, const ConfigOrigins &origins, const std::string &fileName,
                  ConfigErrors *errors)
{
    CheckContext context{&origins, fileName, errors};
    // Every check runs whatever earlier ones found, so a single run lists every problem. Errors
    // come out in this order: counts, each channel, duplicates, each dial, track.
    ConfigCheck_counts(context, config);
    for (size_t index = 0; index < config.channels.size(); index++)
        ConfigCheck_channel(context, config, index);
    ConfigCheck_channelsDistinct(context, config);
    for (size_t index = 0; index < config.dials.size(); index++)
        ConfigCheck_dial(context, config, index);
    ConfigCheck_track(context, config);
}
