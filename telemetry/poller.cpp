// The poller thread: reads the engine values through the ECU link, one
// byte at a time or a whole cycle at once as the link's kind asks, in a
// cadence set by an 8-bit cycle counter, converts the good readings and
// keeps each channel's latest, lowest and highest value in Telemetry, and
// whether it is missing.
#include "telemetry/poller.h"

#include "platform/clock.h"
#include "telemetry/poller_link.h"
#include "telemetry/telemetry.h"

std::atomic<uint8_t> pollRunning{0};
std::atomic<uint8_t> pollAbandon{0};
EcuLink *pollLink = nullptr;
double rpmHigh = 0.0;

// Per channel: its polls in a row that gave no reading; the poller's own.
static int failedPolls[TELEMETRY_CHANNEL_COUNT];
// Whether rpmHigh holds a byte from a good reply of this connection.
static int rpmHighGood = 0;

// Whether a byte read every `everyCycles` cycles is due in this one.
static int Poller_isDue(int32_t everyCycles, uint8_t cycleCount)
{
    return everyCycles <= 1 || cycleCount % everyCycles == 0;
}

static void Poller_noteGoodReply(void)
{
    Telemetry.lastGoodReplyTick.store(Platform_tickCount());
    Telemetry.goodReplySeen.store(1);
}

// Reads one byte through the ECU link: 0..255, or -1 when there is no
// reading (the reply did not come or failed its checks, or the device is
// lost). No reading is never turned into a value.
static int Poller_readByte(TelemetryChannelId channel, int32_t address)
{
    if (pollLink == nullptr)
        return -1;
    EcuRequest request = {channel, address};
    EcuReading reading = {0, 0};
    if (EcuLink_read(pollLink, &request, 1, &reading) == ECU_READ_DEVICE_LOST)
        PollLink_dropLostConnection();
    if (!reading.good || reading.value < 0 || reading.value > 255)
        return -1;
    Poller_noteGoodReply();
    return reading.value;
}

// The channel's minimum and maximum follow its good readings; two separate
// tests, so that one value can set both.
static void Poller_updateExtremes(TelemetryChannel *channel, double value)
{
    if (value < channel->minimum.load())
        channel->minimum.store(value);
    if (value > channel->maximum.load())
        channel->maximum.store(value);
}

// One poll of a channel: a good reading (raw >= 0) becomes its value and
// may move its extremes; no reading leaves them as they are, and the
// second in a row marks the channel missing.
static void Poller_finishPoll(int id, double raw)
{
    TelemetryChannel &channel = Telemetry_channel(id);
    if (raw < 0) {
        if (failedPolls[id] < 2)
            failedPolls[id]++;
        if (failedPolls[id] >= 2)
            channel.missing.store(1);
        return;
    }
    double value = telemetryChannels[id].convert(raw);
    channel.value.store(value);
    Poller_updateExtremes(&channel, value);
    failedPolls[id] = 0;
    channel.missing.store(0);
}

// A lost line gives no reading of any channel until it is back: every dial
// shows the channel missing at once, with its last good value kept, rather
// than the values from before the loss as if they were current.
static void Poller_markAllMissing(void)
{
    rpmHighGood = 0;
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        failedPolls[id] = 2;
        Telemetry_channel(id).missing.store(1);
    }
}

// One request at a time, in the channel table's order; a high byte comes
// just before its low byte, so that an even cycle's engine speed is put
// together from two fresh bytes, and an odd one's from its fresh low byte
// and the last good high byte. Returns 0 when the cycle was abandoned
// because the program is ending: no further request, not even the rest of
// the cycle.
static int Poller_runCycle(uint8_t cycleCount)
{
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        const TelemetryChannelFacts &facts = telemetryChannels[id];
        int highFailed = 0;
        if (facts.highAddress != TELEMETRY_NO_ADDRESS) {
            if (pollAbandon.load() != 0)
                return 0;
            if (Poller_isDue(facts.highEveryCycles, cycleCount)) {
                int high = Poller_readByte((TelemetryChannelId)id, facts.highAddress);
                highFailed = high < 0;
                if (!highFailed)
                    rpmHigh = high * 256.0;
                rpmHighGood = !highFailed;
            }
        }
        if (pollAbandon.load() != 0)
            return 0;
        if (!Poller_isDue(facts.everyCycles, cycleCount))
            continue;
        int low = Poller_readByte((TelemetryChannelId)id, facts.address);
        double raw = low;
        if (facts.highAddress != TELEMETRY_NO_ADDRESS)
            raw = low < 0 || highFailed || !rpmHighGood ? -1.0 : low + rpmHigh;
        Poller_finishPoll(id, raw);
    }
    return 1;
}

enum { POLLER_MAX_REQUESTS = 2 * TELEMETRY_CHANNEL_COUNT };

// Every due channel's bytes in one read, a high byte just before its low
// byte; the link packs them into as few exchanges as it can.
static int Poller_runWholeCycle(uint8_t cycleCount)
{
    EcuRequest requests[POLLER_MAX_REQUESTS];
    EcuReading readings[POLLER_MAX_REQUESTS];
    int count = 0;
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        const TelemetryChannelFacts &facts = telemetryChannels[id];
        if (!Poller_isDue(facts.wholeCycleEvery, cycleCount))
            continue;
        if (facts.highAddress != TELEMETRY_NO_ADDRESS)
            requests[count++] = EcuRequest{id, facts.highAddress};
        requests[count++] = EcuRequest{id, facts.address};
    }
    if (pollAbandon.load() != 0)
        return 0;
    for (int i = 0; i < count; i++)
        readings[i] = EcuReading{0, 0};
    if (EcuLink_read(pollLink, requests, count, readings) == ECU_READ_DEVICE_LOST)
        PollLink_dropLostConnection();
    int anyGood = 0;
    for (int i = 0; i < count; i++) {
        const TelemetryChannelFacts &facts = telemetryChannels[requests[i].channel];
        int good = readings[i].good && readings[i].value >= 0 && readings[i].value <= 255;
        double raw = readings[i].value;
        if (facts.highAddress != TELEMETRY_NO_ADDRESS) {
            i++;
            int lowGood = readings[i].good && readings[i].value >= 0 && readings[i].value <= 255;
            anyGood |= good | lowGood;
            good = good && lowGood;
            raw = raw * 256.0 + readings[i].value;
        }
        anyGood |= good;
        Poller_finishPoll(requests[i].channel, good ? raw : -1.0);
    }
    if (anyGood)
        Poller_noteGoodReply();
    return 1;
}

static int Poller_runOneCycle(uint8_t cycleCount)
{
    if (pollLink != nullptr && pollLink->kind->readsWholeCycle)
        return Poller_runWholeCycle(cycleCount);
    return Poller_runCycle(cycleCount);
}

void pollThread(void *argument)
{
    (void)argument;
    pollRunning.store(1);
    // Wraps from 255 to 0, which is a multiple of 30: the temperatures are
    // read again 16 cycles after cycle 240.
    uint8_t cycleCount = 0;
    rpmHighGood = 0;
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++)
        failedPolls[id] = 0;
    do {
        ++cycleCount;
        if (!Poller_runOneCycle(cycleCount))
            return;
        if (pollLink == nullptr) {
            Poller_markAllMissing();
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
