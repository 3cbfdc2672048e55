// The run's channel list and its default.
#include "telemetry/channel_list.h"

#include <cstddef>
#include <utility>

#include "telemetry/telemetry.h"

// Builds the default source of row `id` of the channel table. Scale 1.0 and offset 0.0 are never
// applied to it, because a built-in channel converts through its table row. It is constexpr so
// that the default list can be constant-initialised.
static constexpr TelemetrySource Telemetry_builtIn(size_t id)
{
    return TelemetrySource{telemetryChannels[id].csvColumn, (int)id, telemetryChannels[id].address, 1, 1.0, 0.0,
                           telemetryChannels[id].everyCycles, telemetryChannels[id].wholeCycleEvery,
                           ECU_NO_PID};
}

// Expands indices 0..N-1 into one built-in source each, in table order, with count N.
template <size_t... Ids>
static constexpr TelemetryChannelList Telemetry_defaultList(std::index_sequence<Ids...>)
{
    return TelemetryChannelList{(int)sizeof...(Ids), {Telemetry_builtIn(Ids)...}};
}

TelemetryChannelList telemetryChannelList =
    Telemetry_defaultList(std::make_index_sequence<TELEMETRY_CHANNEL_COUNT>{});

TelemetrySource Telemetry_builtInSource(TelemetryChannelId id)
{
    return Telemetry_builtIn((size_t)id);
}

void Telemetry_useChannels(const TelemetrySource *sources, int count)
{
    // Sources past TELEMETRY_MAX_CHANNELS are dropped; for example, 70 given keeps the first 64.
    if (count > TELEMETRY_MAX_CHANNELS)
        count = TELEMETRY_MAX_CHANNELS;
    telemetryChannelList.count = count;
    for (int index = 0; index < count; index++)
        telemetryChannelList.source[index] = sources[index];
    // Runs after the new list is in place, so the store starts over for these channels.
    Telemetry_reset();
}
