// The poller thread: reads the channels of the channel list from the ECU
// one byte at a time, in a cadence set by an 8-bit cycle counter, converts
// them and keeps each channel's latest, lowest and highest value in
// Telemetry.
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
// `channel` is the built-in channel's number, or TELEMETRY_NOT_BUILT_IN.
static double Poller_readByte(int channel, int32_t address)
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

// A channel's value from its raw bytes: the channel table's conversion for
// a built-in one, raw * scale + offset for any other.
static double Poller_convert(const TelemetrySource &source, double raw)
{
    if (source.builtIn != TELEMETRY_NOT_BUILT_IN)
        return telemetryChannels[source.builtIn].convert(raw);
    return raw * source.scale + source.offset;
}

// A built-in channel: its high byte when it has one and it is due (kept in
// rpmHigh for the next read of the value byte), then its value byte when
// due, converted together with the high byte. Returns 0 when the program is
// ending: no further request.
static int Poller_readBuiltIn(int index, const TelemetrySource &source, uint8_t cycleCount)
{
    const TelemetryChannelFacts &facts = telemetryChannels[source.builtIn];
    if (facts.highAddress != TELEMETRY_NO_ADDRESS) {
        if (pollAbandon.load() != 0)
            return 0;
        if (Poller_isDue(facts.highEveryCycles, cycleCount))
            rpmHigh = Poller_readByte(source.builtIn, facts.highAddress) * 256.0;
    }
    if (pollAbandon.load() != 0)
        return 0;
    if (Poller_isDue(source.everyCycles, cycleCount)) {
        double raw = Poller_readByte(source.builtIn, facts.address);
        if (facts.highAddress != TELEMETRY_NO_ADDRESS)
            raw += rpmHigh;
        Telemetry_channel(index).value.store(facts.convert(raw));
    }
    return 1;
}

// A channel of one's own: its bytes from the first address on, high byte
// first, when it is due.
static int Poller_readOwn(int index, const TelemetrySource &source, uint8_t cycleCount)
{
    if (pollAbandon.load() != 0)
        return 0;
    if (!Poller_isDue(source.everyCycles, cycleCount))
        return 1;
    double raw = 0.0;
    for (int byte = 0; byte < source.byteCount; byte++) {
        if (byte > 0 && pollAbandon.load() != 0)
            return 0;
        raw = raw * 256.0 + Poller_readByte(TELEMETRY_NOT_BUILT_IN, source.address + byte);
    }
    Telemetry_channel(index).value.store(Poller_convert(source, raw));
    return 1;
}

// A lost line reads 0 at every address at once, the rarely read ones
// included, so that no dial keeps showing a value from before the loss.
static void Poller_storeLostReadings(void)
{
    rpmHigh = 0.0;
    for (int index = 0; index < telemetryChannelList.count; index++) {
        TelemetryChannel &channel = Telemetry_channel(index);
        channel.value.store(Poller_convert(telemetryChannelList.source[index], 0.0));
        Poller_updateExtremes(&channel);
    }
}

// The cycle's requests in the channel list's order; a high byte comes just
// before its low byte, so that an even cycle's engine speed is put together
// from two fresh bytes. Returns 0 when the cycle was abandoned because the
// program is ending: no further request, not even the rest of the cycle.
static int Poller_runCycle(uint8_t cycleCount)
{
    for (int index = 0; index < telemetryChannelList.count; index++) {
        const TelemetrySource &source = telemetryChannelList.source[index];
        int going = source.builtIn != TELEMETRY_NOT_BUILT_IN ? Poller_readBuiltIn(index, source, cycleCount)
                                                             : Poller_readOwn(index, source, cycleCount);
        if (!going)
            return 0;
        Poller_updateExtremes(&Telemetry_channel(index));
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
