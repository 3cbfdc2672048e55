// The poller thread: reads the channels of the channel list through the
// ECU link, one byte at a time or a whole cycle at once as the link's kind
// asks, in a cadence set by an 8-bit cycle counter (or, for a kind that
// gives whole values, by the time since each channel's last poll), converts
// the good readings and keeps each channel's latest, lowest and highest
// value in Telemetry, and whether it is missing.
#include "telemetry/poller.h"

#include "platform/clock.h"
#include "telemetry/poller_link.h"
#include "telemetry/telemetry.h"

std::atomic<uint8_t> pollRunning{0};
std::atomic<uint8_t> pollAbandon{0};
EcuLink *pollLink = nullptr;
double rpmHigh = 0.0;

// Per channel of the list: its polls in a row that gave no reading; the
// poller's own.
static int failedPolls[TELEMETRY_MAX_CHANNELS];
// Whether rpmHigh holds a byte from a good reply of this connection.
static int rpmHighGood = 0;
// Per channel of the list, for a kind that gives values: when it was last
// polled, and whether it has been at all since the thread began.
static uint32_t valuePollMs[TELEMETRY_MAX_CHANNELS];
static uint8_t valuePolled[TELEMETRY_MAX_CHANNELS];

// A kind that gives values runs as fast as the car answers, which differs
// several times over between cars (a CAN car against a K-line one): its
// channels' cadence counts tenths of a second instead of cycles, so that the
// temperatures (every tenth cycle of a link at about ten cycles a second)
// are read about once a second on any car.
static const uint32_t POLLER_VALUE_CADENCE_MS = 100;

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

// A reading that is an ECU byte: good, and 0..255.
static int Poller_isGoodByte(const EcuReading &reading)
{
    return reading.good && reading.value >= 0 && reading.value <= 255;
}

// Reads one byte through the ECU link: 0..255, or -1 when there is no
// reading (the reply did not come or failed its checks, or the device is
// lost). No reading is never turned into a value. `channel` is the
// built-in channel's number, or TELEMETRY_NOT_BUILT_IN.
static int Poller_readByte(int channel, int32_t address)
{
    if (pollLink == nullptr)
        return -1;
    EcuRequest request = {channel, address};
    EcuReading reading = {0, 0};
    if (EcuLink_read(pollLink, &request, 1, &reading) == ECU_READ_DEVICE_LOST)
        PollLink_dropLostConnection();
    if (!Poller_isGoodByte(reading))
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

// A channel's value from its raw bytes: the channel table's conversion for
// a built-in one, raw * scale + offset for any other.
static double Poller_convert(const TelemetrySource &source, double raw)
{
    if (source.builtIn != TELEMETRY_NOT_BUILT_IN)
        return telemetryChannels[source.builtIn].convert(raw);
    return raw * source.scale + source.offset;
}

// One poll of the channel at `index` of the list gave no reading: the
// second in a row marks it missing; its value and extremes stay.
static void Poller_noReading(int index)
{
    if (failedPolls[index] < 2)
        failedPolls[index]++;
    if (failedPolls[index] >= 2)
        Telemetry_channel(index).missing.store(1);
}

// One poll of a channel gave `value`: it becomes the channel's value and
// may move its extremes.
static void Poller_storeValue(int index, double value)
{
    TelemetryChannel &channel = Telemetry_channel(index);
    channel.value.store(value);
    Poller_updateExtremes(&channel, value);
    failedPolls[index] = 0;
    channel.missing.store(0);
}

// One poll of a channel from its raw bytes: raw < 0 is no reading.
static void Poller_finishPoll(int index, double raw)
{
    if (raw < 0)
        Poller_noReading(index);
    else
        Poller_storeValue(index, Poller_convert(telemetryChannelList.source[index], raw));
}

// A lost line gives no reading of any channel until it is back: every dial
// shows the channel missing at once, with its last good value kept, rather
// than the values from before the loss as if they were current.
static void Poller_markAllMissing(void)
{
    rpmHighGood = 0;
    for (int index = 0; index < telemetryChannelList.count; index++) {
        failedPolls[index] = 2;
        Telemetry_channel(index).missing.store(1);
    }
}

// A built-in channel: its high byte when it has one and it is due (kept in
// rpmHigh for the odd cycles' reads of the value byte), then its value byte
// when due, put together with the last good high byte. Returns 0 when the
// program is ending: no further request.
static int Poller_readBuiltIn(int index, const TelemetrySource &source, uint8_t cycleCount)
{
    const TelemetryChannelFacts &facts = telemetryChannels[source.builtIn];
    int highFailed = 0;
    if (facts.highAddress != TELEMETRY_NO_ADDRESS) {
        if (pollAbandon.load() != 0)
            return 0;
        if (Poller_isDue(facts.highEveryCycles, cycleCount)) {
            int high = Poller_readByte(source.builtIn, facts.highAddress);
            highFailed = high < 0;
            if (!highFailed)
                rpmHigh = high * 256.0;
            rpmHighGood = !highFailed;
        }
    }
    if (pollAbandon.load() != 0)
        return 0;
    if (!Poller_isDue(source.everyCycles, cycleCount))
        return 1;
    int low = Poller_readByte(source.builtIn, facts.address);
    double raw = low;
    if (facts.highAddress != TELEMETRY_NO_ADDRESS)
        raw = low < 0 || highFailed || !rpmHighGood ? -1.0 : low + rpmHigh;
    Poller_finishPoll(index, raw);
    return 1;
}

// A channel of one's own: its bytes from the first address on, high byte
// first, when it is due; any byte without a reading spoils the value.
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
        int value = Poller_readByte(TELEMETRY_NOT_BUILT_IN, source.address + byte);
        raw = raw < 0 || value < 0 ? -1.0 : raw * 256.0 + value;
    }
    Poller_finishPoll(index, raw);
    return 1;
}

// One request at a time, in the channel list's order; a high byte comes
// just before its low byte, so that an even cycle's engine speed is put
// together from two fresh bytes. Returns 0 when the cycle was abandoned
// because the program is ending: no further request, not even the rest of
// the cycle.
static int Poller_runCycle(uint8_t cycleCount)
{
    for (int index = 0; index < telemetryChannelList.count; index++) {
        const TelemetrySource &source = telemetryChannelList.source[index];
        int going = source.builtIn != TELEMETRY_NOT_BUILT_IN ? Poller_readBuiltIn(index, source, cycleCount)
                                                             : Poller_readOwn(index, source, cycleCount);
        if (!going)
            return 0;
    }
    return 1;
}

// A whole cycle's requests: each due channel's bytes, high byte first, in
// adjacent requests; first[k]/bytes[k] say where channel index[k]'s are.
struct PollerCycle {
    EcuRequest requests[2 * TELEMETRY_MAX_CHANNELS];
    EcuReading readings[2 * TELEMETRY_MAX_CHANNELS];
    int count;
    int index[TELEMETRY_MAX_CHANNELS];
    int first[TELEMETRY_MAX_CHANNELS];
    int bytes[TELEMETRY_MAX_CHANNELS];
    int channels;
};

// Channel `index` of the list, its bytes high first at `addresses`.
static void PollerCycle_add(PollerCycle *cycle, int index, int channel, const int32_t *addresses, int byteCount)
{
    cycle->index[cycle->channels] = index;
    cycle->first[cycle->channels] = cycle->count;
    cycle->bytes[cycle->channels] = byteCount;
    cycle->channels++;
    for (int byte = 0; byte < byteCount; byte++) {
        cycle->requests[cycle->count] = EcuRequest{channel, addresses[byte]};
        cycle->readings[cycle->count] = EcuReading{0, 0};
        cycle->count++;
    }
}

// For a kind that gives values: whether channel `index` is due now, its
// cadence counted in tenths of a second since its last poll.
static int Poller_isValueDue(int index, uint32_t nowMs)
{
    const TelemetrySource &source = telemetryChannelList.source[index];
    uint32_t every = source.wholeCycleEvery <= 1 ? 0 : (uint32_t)source.wholeCycleEvery * POLLER_VALUE_CADENCE_MS;
    if (valuePolled[index] && nowMs - valuePollMs[index] < every)
        return 0;
    valuePolled[index] = 1;
    valuePollMs[index] = nowMs;
    return 1;
}

// For a kind that gives values: one request per due channel, naming the
// built-in channel or carrying the PID and byte count of one's own.
static void Poller_planValueCycle(PollerCycle *cycle)
{
    cycle->count = 0;
    cycle->channels = 0;
    uint32_t nowMs = Platform_tickCount();
    for (int index = 0; index < telemetryChannelList.count; index++) {
        if (!Poller_isValueDue(index, nowMs))
            continue;
        const TelemetrySource &source = telemetryChannelList.source[index];
        cycle->index[cycle->channels] = index;
        cycle->first[cycle->channels] = cycle->count;
        cycle->bytes[cycle->channels] = 1;
        cycle->channels++;
        cycle->requests[cycle->count] = EcuRequest{source.builtIn, source.address, source.obdPid, source.byteCount};
        cycle->readings[cycle->count] = EcuReading{0, 0};
        cycle->count++;
    }
}

static void Poller_planWholeCycle(PollerCycle *cycle, uint8_t cycleCount)
{
    cycle->count = 0;
    cycle->channels = 0;
    for (int index = 0; index < telemetryChannelList.count; index++) {
        const TelemetrySource &source = telemetryChannelList.source[index];
        if (!Poller_isDue(source.wholeCycleEvery, cycleCount))
            continue;
        int32_t addresses[2];
        if (source.builtIn == TELEMETRY_NOT_BUILT_IN) {
            for (int byte = 0; byte < source.byteCount; byte++)
                addresses[byte] = source.address + byte;
            PollerCycle_add(cycle, index, TELEMETRY_NOT_BUILT_IN, addresses, source.byteCount);
            continue;
        }
        const TelemetryChannelFacts &facts = telemetryChannels[source.builtIn];
        int byteCount = 0;
        if (facts.highAddress != TELEMETRY_NO_ADDRESS)
            addresses[byteCount++] = facts.highAddress;
        addresses[byteCount++] = facts.address;
        PollerCycle_add(cycle, index, source.builtIn, addresses, byteCount);
    }
}

// The channel's raw value from its readings in the cycle; -1 when any of
// its bytes has no reading. *anyGood is raised when one of them had.
static double PollerCycle_raw(const PollerCycle &cycle, int k, int *anyGood)
{
    double raw = 0.0;
    for (int byte = 0; byte < cycle.bytes[k]; byte++) {
        const EcuReading &reading = cycle.readings[cycle.first[k] + byte];
        int good = Poller_isGoodByte(reading);
        *anyGood |= good;
        raw = raw < 0 || !good ? -1.0 : raw * 256.0 + reading.value;
    }
    return raw;
}

// A channel's poll from the one reading of a kind that gives values: a
// built-in channel's value in thousandths of its unit, taken as it is; the
// raw number of one's own channel, converted. Returns whether it was good.
static int PollerCycle_finishValue(const PollerCycle &cycle, int k)
{
    int index = cycle.index[k];
    const EcuReading &reading = cycle.readings[cycle.first[k]];
    if (!reading.good) {
        Poller_noReading(index);
        return 0;
    }
    const TelemetrySource &source = telemetryChannelList.source[index];
    if (source.builtIn != TELEMETRY_NOT_BUILT_IN)
        Poller_storeValue(index, (double)reading.value / ECU_VALUE_SCALE);
    else
        Poller_storeValue(index, Poller_convert(source, (double)reading.value));
    return 1;
}

// Every due channel's bytes (or values) in one read; the link packs them
// into as few exchanges as it can.
static int Poller_runWholeCycle(uint8_t cycleCount)
{
    static PollerCycle cycle;
    int givesValues = pollLink->kind->givesValues;
    if (givesValues)
        Poller_planValueCycle(&cycle);
    else
        Poller_planWholeCycle(&cycle, cycleCount);
    if (pollAbandon.load() != 0)
        return 0;
    // Nothing due (only slow channels in the list): a short pause instead
    // of a read that would return at once, over and over.
    if (givesValues && cycle.count == 0) {
        Platform_sleep(POLLER_VALUE_CADENCE_MS / 5);
        return 1;
    }
    if (EcuLink_read(pollLink, cycle.requests, cycle.count, cycle.readings) == ECU_READ_DEVICE_LOST)
        PollLink_dropLostConnection();
    int anyGood = 0;
    for (int k = 0; k < cycle.channels; k++) {
        if (givesValues)
            anyGood |= PollerCycle_finishValue(cycle, k);
        else
            Poller_finishPoll(cycle.index[k], PollerCycle_raw(cycle, k, &anyGood));
    }
    if (anyGood)
        Poller_noteGoodReply();
    return 1;
}

// A kind that gives values is read a whole cycle at a time whatever its
// readsWholeCycle says: its readings are no bytes to read one by one.
static int Poller_runOneCycle(uint8_t cycleCount)
{
    if (pollLink != nullptr && (pollLink->kind->readsWholeCycle || pollLink->kind->givesValues))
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
    for (int index = 0; index < TELEMETRY_MAX_CHANNELS; index++) {
        failedPolls[index] = 0;
        valuePolled[index] = 0;
    }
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
