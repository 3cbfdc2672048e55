/*
 * Copies the telemetry store into a snapshot with one atomic load per field, then works out how
 * long ago the last good ECU reply came from the tick counter.
 */
#include "telemetry/snapshot.h"

#include "platform/clock.h"

void Telemetry_takeSnapshot(TelemetrySnapshot *snapshot)
{
    for (int id = 0; id < telemetryChannelList.count; id++) {
        const TelemetryChannel &channel = Telemetry_channel(id);
        snapshot->channel[id].value = channel.value.load();
        snapshot->channel[id].minimum = channel.minimum.load();
        snapshot->channel[id].maximum = channel.maximum.load();
        snapshot->channel[id].missing = channel.missing.load();
    }
    snapshot->ecuAgeMs = TELEMETRY_AGE_UNKNOWN;
    // The unsigned subtraction survives counter wrap: last good reply at 0xFFFFFF00, now 0x100,
    // gives 512 ms.
    if (Telemetry.goodReplySeen.load() != 0)
        snapshot->ecuAgeMs = (uint32_t)(Platform_tickCount() - Telemetry.lastGoodReplyTick.load());
}
