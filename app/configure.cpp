// The configuration laid onto the modules' start-up settings.
#include "app/configure.h"

#include <cmath>
#include <cstdio>

#include "app/display.h"
#include "app/startup.h"
#include "config/units.h"
#include "ecu/ssm_batched_link.h"
#include "gps/gps_worker.h"
#include "overlay/dial_layout.h"
#include "recording/capture_csv.h"
#include "recording/recording_folder.h"
#include "telemetry/channel_list.h"

// Held for the whole run: the modules keep pointers into its strings.
static DialcamConfig applied;

// Builds one poller entry for a channel. A built-in channel starts from its predefined source; any
// other takes its SSM address, byte count, scale and offset from the settings.
static TelemetrySource Configure_source(const ChannelSettings &channel)
{
    TelemetrySource source;
    if (channel.builtIn != CHANNEL_NOT_BUILT_IN) {
        source = Telemetry_builtInSource((TelemetryChannelId)channel.builtIn);
    } else {
        source.builtIn = TELEMETRY_NOT_BUILT_IN;
        source.address = channel.ssmAddress;
        source.byteCount = channel.byteCount;
        source.scale = channel.scale;
        source.offset = channel.offset;
        source.wholeCycleEvery = channel.cadence;
    }
    // The column name points into the channel's string in the static `applied`, so it stays valid
    // for the whole run.
    source.column = channel.name.c_str();
    source.everyCycles = channel.cadence;
    return source;
}

static void Configure_channels(void)
{
    TelemetrySource sources[TELEMETRY_MAX_CHANNELS];
    int count = 0;
    for (const ChannelSettings &channel : applied.channels) {
        // Channels past TELEMETRY_MAX_CHANNELS are dropped without a message, and the rest keep
        // their configured order.
        if (count < TELEMETRY_MAX_CHANNELS)
            sources[count++] = Configure_source(channel);
    }
    Telemetry_useChannels(sources, count);
}

// The checks made sure every dial names a channel.
static int Configure_channelPlace(const std::string &name)
{
    for (size_t place = 0; place < applied.channels.size(); place++) {
        if (applied.channels[place].name == name)
            return (int)place;
    }
    // When no channel has the name, the dial falls back to the first channel.
    return 0;
}

static void Configure_dials(void)
{
    DialRowEntry dials[DIAL_ROW_MAX];
    int count = 0;
    for (const DialSettings &settings : applied.dials) {
        if (count == DIAL_ROW_MAX)
            break;
        int place = Configure_channelPlace(settings.channel);
        DialRowEntry &dial = dials[count++];
        // The dial reads the channel by its place in the list, which matches the index given to
        // Telemetry_useChannels as long as the list fits within the maximum.
        dial.store = place;
        dial.label = settings.label.c_str();
        dial.low = settings.low;
        dial.high = settings.high;
        // The unit the value arrives in comes from the channel the dial shows. The unit it is
        // shown in comes from the dial's own settings.
        dial.readUnit = Units_find(applied.channels[place].unit.c_str());
        dial.shownUnit = Units_find(settings.unit.c_str());
        // A missing limit becomes plus or minus infinity, so no reading ever crosses it. For
        // example, an unset warnAbove never warns.
        dial.warnAbove = settings.warnAbove.value_or(HUGE_VAL);
        dial.warnBelow = settings.warnBelow.value_or(-HUGE_VAL);
        dial.cx = 0;
        dial.cy = 0;
        dial.size = 1.0;
    }
    Overlay_useDials(dials, count);
}

// The kind of ECU link and its settings. Only the kinds this build has can
// be started.
static int Configure_ecu(void)
{
    // The elm327 protocol is refused here, before any module is changed.
    if (applied.ecu.protocol == ECU_PROTOCOL_ELM327) {
        fprintf(stderr, "dialcam: [ecu] protocol \"%s\" is not available in this build (only \"ssm\" and \"ssm-batched\")\n",
                Config_protocolName(applied.ecu.protocol));
        return 0;
    }
    // A baud of 0 means none was given; any value other than 4800 is refused.
    if (applied.ecu.baud != 0 && applied.ecu.baud != 4800) {
        fprintf(stderr, "dialcam: [ecu] baud %d: the \"%s\" link runs at 4800 baud only\n", applied.ecu.baud,
                Config_protocolName(applied.ecu.protocol));
        return 0;
    }
    // Only ssm-batched changes the link kind and its request settings; plain ssm leaves the
    // start-up defaults.
    if (applied.ecu.protocol == ECU_PROTOCOL_SSM_BATCHED) {
        startupEcuLinkKind = &ssmBatchedLinkKind;
        ssmBatchedSettings.addressesPerRequest = applied.ecu.addressesPerRequest;
        ssmBatchedSettings.replyTimeoutMs = applied.ecu.replyTimeoutMs;
    }
    // An empty device keeps the start-up default path.
    if (!applied.ecu.device.empty())
        startupEcuDevicePath = applied.ecu.device.c_str();
    return 1;
}

static LapLine Configure_line(const GeoLine &line)
{
    return LapLine{{line.a.latitude, line.a.longitude}, {line.b.latitude, line.b.longitude}};
}

// [gps] and [track]: the GPS worker, the CSV's GPS columns and the lap box
// only when a server is set.
static int Configure_gps(void)
{
    // Without a server nothing GPS-related is configured, and the result is still success.
    if (applied.gps.server.empty())
        return 1;
    LapTrack track;
    LapTrack_defaults(&track);
    const TrackSettings &settings = applied.track;
    if (settings.startFinish) {
        track.startFinish = Configure_line(*settings.startFinish);
        // The count is checked before copying, so the loop never writes past track.sector.
        if (settings.sectors.size() > LAP_TIMER_MAX_SECTORS) {
            fprintf(stderr, "dialcam: [track] sectors: at most %d lines\n", (int)LAP_TIMER_MAX_SECTORS);
            return 0;
        }
        track.sectorCount = (int)settings.sectors.size();
        for (int k = 0; k < track.sectorCount; k++)
            track.sector[k] = Configure_line(settings.sectors[k]);
        track.minLapS = settings.minLapSeconds;
    }
    // With no start/finish line the worker gets no track at all, and any sector lines are ignored.
    if (!GpsWorker_configure(applied.gps.server.c_str(), settings.startFinish ? &track : nullptr)) {
        fprintf(stderr, "dialcam: [gps] server \"%s\" or the [track] lines cannot be used\n",
                applied.gps.server.c_str());
        return 0;
    }
    CaptureCsv_useGpsColumns(1);
    return 1;
}

int Configure_apply(const DialcamConfig &config)
{
    // The copy comes first: every c_str handed to the modules below points into `applied`, so the
    // caller's config may go away afterwards.
    applied = config;
    if (!Configure_ecu())
        return CONFIG_STATUS_USAGE;
    // These plain settings are only set once the ECU check has passed, so a refused link leaves
    // them at their defaults.
    startupCameraIndex = applied.camera.index;
    startupCameraPath = applied.camera.path.c_str();
    startupRecords = applied.recording.enabled ? 1 : 0;
    startupKeepsEarlier = applied.recording.keep ? 1 : 0;
    Recording_setFolder(applied.recording.folder.c_str());
    recordingReservePercent = applied.recording.reservePercent;
    displayFullscreen = applied.display.fullscreen ? 1 : 0;
    Configure_channels();
    Configure_dials();
    // GPS is applied last. If it fails, the status is usage even though the settings above are
    // already in place.
    if (!Configure_gps())
        return CONFIG_STATUS_USAGE;
    return 0;
}
