// Whether two configurations are the same, setting by setting.
#include <tuple>

#include "config/config.h"

// std::tie makes tuples of references, so two settings compare field by field with tuple ==. A
// field added to one of these structs and not listed here is ignored by Config_equal.
static auto ConfigEqual_fields(const EcuSettings &e)
{
    return std::tie(e.device, e.protocol, e.baud, e.addressesPerRequest, e.replyTimeoutMs);
}

static auto ConfigEqual_fields(const ChannelSettings &c)
{
    return std::tie(c.name, c.unit, c.builtIn, c.ssmAddress, c.obdPid, c.byteCount, c.scale, c.offset, c.cadence);
}

static auto ConfigEqual_fields(const DialSettings &d)
{
    return std::tie(d.channel, d.label, d.unit, d.low, d.high, d.warnAbove, d.warnBelow);
}

static auto ConfigEqual_fields(const GeoLine &l)
{
    return std::tie(l.a.latitude, l.a.longitude, l.b.latitude, l.b.longitude);
}

static auto ConfigEqual_fields(const RecordingSettings &r)
{
    return std::tie(r.folder, r.enabled, r.reservePercent, r.keep);
}

// Two lists are equal only with the same length and equal elements at each index, so order counts:
// the same channels in another order are not equal.
template <typename T>
static int ConfigEqual_lists(const std::vector<T> &a, const std::vector<T> &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t index = 0; index < a.size(); index++) {
        if (ConfigEqual_fields(a[index]) != ConfigEqual_fields(b[index]))
            return 0;
    }
    return 1;
}

static int ConfigEqual_track(const TrackSettings &a, const TrackSettings &b)
{
    // has_value is compared first, so b.startFinish is dereferenced only when both hold a line.
    if (a.minLapSeconds != b.minLapSeconds || a.startFinish.has_value() != b.startFinish.has_value())
        return 0;
    if (a.startFinish && ConfigEqual_fields(*a.startFinish) != ConfigEqual_fields(*b.startFinish))
        return 0;
    return ConfigEqual_lists(a.sectors, b.sectors);
}

int Config_equal(const DialcamConfig &a, const DialcamConfig &b)
{
    // Doubles are compared with ==, so two configurations are equal only when every number is
    // bit-for-bit the same value.
    return ConfigEqual_fields(a.ecu) == ConfigEqual_fields(b.ecu) && a.camera.index == b.camera.index &&
           a.camera.path == b.camera.path && a.display.fullscreen == b.display.fullscreen &&
           ConfigEqual_fields(a.recording) == ConfigEqual_fields(b.recording) &&
           ConfigEqual_lists(a.channels, b.channels) && ConfigEqual_lists(a.dials, b.dials) &&
           a.gps.server == b.gps.server && ConfigEqual_track(a.track, b.track);
}
