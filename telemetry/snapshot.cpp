#include "telemetry/snapshot.h"

void Telemetry_takeSnapshot(TelemetrySnapshot *snapshot)
{
    for (int id = 0; id < telemetryChannelList.count; id++) {
        const TelemetryChannel &channel = Telemetry_channel(id);
        snapshot->channel[id].value = channel.value.load();
        snapshot->channel[id].minimum = channel.minimum.load();
        snapshot->channel[id].maximum = channel.maximum.load();
    }
}
