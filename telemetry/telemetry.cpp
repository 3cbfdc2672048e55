// The telemetry store and its contents at program start.
#include "telemetry/telemetry.h"

#include <cmath>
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
    for (int index = 0; index < telemetryChannelList.count; index++) {
        const TelemetrySource &source = telemetryChannelList.source[index];
        TelemetryChannel &channel = Telemetry_channel(index);
        channel.value.store(INITIAL_VALUE);
        // A channel of one's own has no known range: its first reading
        // replaces both.
        bool builtIn = source.builtIn != TELEMETRY_NOT_BUILT_IN;
        channel.minimum.store(builtIn ? telemetryChannels[source.builtIn].initialMinimum : HUGE_VAL);
        channel.maximum.store(builtIn ? telemetryChannels[source.builtIn].initialMaximum : -HUGE_VAL);
        channel.missing.store(1);
    }
    Telemetry.goodReplySeen.store(0);
    Telemetry.lastGoodReplyTick.store(0);
}
