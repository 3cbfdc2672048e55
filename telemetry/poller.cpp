// The poller thread: reads the engine values from the ECU one byte at a
// time, in a cadence set by an 8-bit cycle counter, converts them and keeps
// each channel's latest, lowest and highest value in Telemetry.
#include "telemetry/poller.h"

#include "telemetry/poller_link.h"
#include "telemetry/telemetry.h"

std::atomic<uint8_t> pollRunning{0};
std::atomic<uint8_t> pollAbandon{0};
EcuLink *pollLink = nullptr;
double rpmHigh = 0.0;

// Whether a byte read every `everyCycles` cycles is due in this one.
static int Poller_isDue(int32_t everyCycles, uint8_t cycleCount)
{
    return everyCycles <= 1 || cycleCount % everyCycles == 0;
}

// The ECU link answers a byte, 0..255, for each channel it has. No reading,
// or anything else, counts like a reply that never came: as 0, instead of
// turning into a value no sensor can produce. So does every reading while
// the device is lost: the dials show the line as dead, not frozen.
static double Poller_readByte(TelemetryChannelId channel, int32_t address)
{
    if (pollLink == nullptr)
        return 0.0;
    EcuRequest request = {channel, address};
    EcuReading reading = {0, 0};
    if (EcuLink_read(pollLink, &request, 1, &reading) == ECU_READ_DEVICE_LOST)
        PollLink_dropLostConnection();
    int value = reading.good ? reading.value : 0;
    if (value < 0 || value > 255)
        value = 0;
    return value;
}

// Every channel's minimum and maximum follow its value in every cycle,
// whether or not the value was read anew; two separate tests, so that one
// value can set both.
static void Poller_updateExtremes(TelemetryChannel *channel)
{
    double value = channel->value.load();
    if (value < channel->minimum.load())
        channel->minimum.store(value);
    if (value > channel->maximum.load())
        channel->maximum.store(value);
}

// Reads a channel's high byte and keeps it in rpmHigh, for the next read
// of its value byte.
static void Poller_readHigh(TelemetryChannelId id)
{
    rpmHigh = Poller_readByte(id, telemetryChannels[id].highAddress) * 256.0;
}

// Reads a channel's value byte and keeps it converted, together with the
// high byte the channel has.
static void Poller_readValue(TelemetryChannelId id)
{
    const TelemetryChannelFacts &facts = telemetryChannels[id];
    double raw = Poller_readByte(id, facts.address);
    if (facts.highAddress != TELEMETRY_NO_ADDRESS)
        raw += rpmHigh;
    Telemetry_channel(id).value.store(facts.convert(raw));
}

// A lost line reads 0 at every address at once, the rarely read ones
// included, so that no dial keeps showing a value from before the loss.
static void Poller_storeLostReadings(void)
{
    rpmHigh = 0.0;
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        TelemetryChannel &channel = Telemetry_channel((TelemetryChannelId)id);
        channel.value.store(telemetryChannels[id].convert(0.0));
        Poller_updateExtremes(&channel);
    }
}

// The cycle's requests in the channel table's order; a high byte comes just
// before its low byte, so that an even cycle's engine speed is put together
// from two fresh bytes. Returns 0 when the cycle was abandoned because the
// program is ending: no further request, not even the rest of the cycle.
static int Poller_runCycle(uint8_t cycleCount)
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        const TelemetryChannelFacts &facts = telemetryChannels[id];
        if (facts.highAddress != TELEMETRY_NO_ADDRESS) {
            if (pollAbandon.load() != 0)
                return 0;
            if (Poller_isDue(facts.highEveryCycles, cycleCount))
                Poller_readHigh((TelemetryChannelId)id);
        }
        if (pollAbandon.load() != 0)
            return 0;
        if (Poller_isDue(facts.everyCycles, cycleCount))
            Poller_readValue((TelemetryChannelId)id);
        Poller_updateExtremes(&Telemetry_channel(id));
    }
    return 1;
}

void pollThread(void *argument)
{
    (void)argument;
    pollRunning.store(1);
    // Wraps from 255 to 0, which is a multiple of 30: the temperatures are
    // read again 16 cycles after cycle 240.
    uint8_t cycleCount = 0;
    do {
        ++cycleCount;
        if (!Poller_runCycle(cycleCount))
            return;
        if (pollLink == nullptr) {
            Poller_storeLostReadings();
            // Polling goes on with the next cycle of the count once the
            // device is back.
            if (!PollLink_reconnect())
                return;
        }
        // Tested only here: a cycle once begun runs to its end, all its
        // requests and updates included, before the thread leaves.
    } while (pollRunning.load() != 0);
    // Returning ends the thread; the thread layer does the rest.
}
