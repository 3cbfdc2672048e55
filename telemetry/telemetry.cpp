// The telemetry store and its contents at program start.
#include "telemetry/telemetry.h"

#include <cstddef>
#include <utility>

// Every value starts at 0.0, missing until its first good reading; minima
// and maxima at their channel's initial ones.
static constexpr double INITIAL_VALUE = 0.0;

// The store at program start, one entry per row of the channel table.
template <size_t... Ids>
static constexpr TelemetryStore Telemetry_initial(std::index_sequence<Ids...>)
{
    return TelemetryStore{{{INITIAL_VALUE, telemetryChannels[Ids].initialMinimum,
                            telemetryChannels[Ids].initialMaximum, 1}...},
                          0,
                          0};
}

// Constant-initialised (atomic<double> has a constexpr constructor), so the
// store holds these contents before any code runs, threads included.
TelemetryStore Telemetry = Telemetry_initial(std::make_index_sequence<TELEMETRY_CHANNEL_COUNT>{});

TelemetryChannel &Telemetry_channel(int id)
{
    return Telemetry.channel[id];
}

void Telemetry_reset(void)
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        TelemetryChannel &channel = Telemetry_channel(id);
        channel.value.store(INITIAL_VALUE);
        channel.minimum.store(telemetryChannels[id].initialMinimum);
        channel.maximum.store(telemetryChannels[id].initialMaximum);
        channel.missing.store(1);
    }
    Telemetry.goodReplySeen.store(0);
    Telemetry.lastGoodReplyTick.store(0);
}
