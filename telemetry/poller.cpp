// The poller thread: reads the engine values from the ECU one byte at a
// time, in a cadence set by an 8-bit cycle counter, converts them and keeps
// each channel's latest, lowest and highest value in Telemetry.
#include "telemetry/poller.h"

#include "telemetry/poller_link.h"
#include "telemetry/telemetry.h"

std::atomic<uint8_t> pollRunning{0};
std::atomic<uint8_t> pollAbandon{0};
SsmHandle pollHandle = nullptr;
PollExchangeFunction pollExchange = SSM_exchange;
double rpmHigh = 0.0;

// Which cycles read an address. Engine speed, road speed and boost change
// quickly; the high byte of the engine speed less so; the temperatures
// slowly, so they are read rarely to keep the cycle short.
enum PollCadence {
    POLL_EVERY_CYCLE,
    POLL_EVEN_CYCLES,
    POLL_EVERY_30TH_CYCLE,
};

// Which of a channel's bytes a read fetches.
enum PollByte {
    POLL_HIGH_BYTE,   // kept in rpmHigh; feeds the next read of the low byte
    POLL_VALUE_BYTE,  // converted into the channel's value
};

struct PollStep {
    TelemetryChannelId channel;
    PollByte byte;
    PollCadence cadence;
};

// In request order: the high byte comes just before the low byte, so that
// an even cycle's engine speed is put together from two fresh bytes.
static const PollStep POLL_STEPS[] = {
    {TELEMETRY_RPM, POLL_HIGH_BYTE, POLL_EVEN_CYCLES},
    {TELEMETRY_RPM, POLL_VALUE_BYTE, POLL_EVERY_CYCLE},
    {TELEMETRY_SPEED, POLL_VALUE_BYTE, POLL_EVERY_CYCLE},
    {TELEMETRY_BOOST, POLL_VALUE_BYTE, POLL_EVERY_CYCLE},
    {TELEMETRY_COOLANT, POLL_VALUE_BYTE, POLL_EVERY_30TH_CYCLE},
    {TELEMETRY_INTAKE_AIR, POLL_VALUE_BYTE, POLL_EVERY_30TH_CYCLE},
};

static int Poller_isDue(PollCadence cadence, uint8_t cycleCount)
{
    switch (cadence) {
    case POLL_EVEN_CYCLES:
        return cycleCount % 2 == 0;
    case POLL_EVERY_30TH_CYCLE:
        return cycleCount % 30 == 0;
    case POLL_EVERY_CYCLE:
        break;
    }
    return 1;
}

// The ECU link answers a byte, 0..255. Anything else is no reading at
// all, so it counts like a reply that never came: as 0, instead of turning
// into a value no sensor can produce. So does every reading while the
// device is lost: the dials show the line as dead, not frozen.
static double Poller_readByte(int32_t address)
{
    if (pollHandle == nullptr)
        return 0.0;
    int value = 0;
    int result = pollExchange(pollHandle, address, &value);
    if (result == SSM_DEVICE_LOST)
        PollLink_dropLostConnection();
    if (result != SSM_EXCHANGE_DONE && result != SSM_DEVICE_LOST)
        value = 0;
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

// Reads the step's byte and keeps it: a high byte as it is, a value byte
// converted, together with the high byte its channel has.
static void Poller_read(const PollStep &step)
{
    const TelemetryChannelFacts &facts = telemetryChannels[step.channel];
    if (step.byte == POLL_HIGH_BYTE) {
        rpmHigh = Poller_readByte(facts.highAddress) * 256.0;
        return;
    }
    double raw = Poller_readByte(facts.address);
    if (facts.highAddress != TELEMETRY_NO_ADDRESS)
        raw += rpmHigh;
    Telemetry_channel(step.channel).value.store(facts.convert(raw));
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

// Returns 0 when the cycle was abandoned because the program is ending.
static int Poller_runCycle(uint8_t cycleCount)
{
    for (const PollStep &step : POLL_STEPS) {
        if (pollAbandon.load() != 0)
            return 0;
        if (Poller_isDue(step.cadence, cycleCount))
            Poller_read(step);
        if (step.byte == POLL_VALUE_BYTE)
            Poller_updateExtremes(&Telemetry_channel(step.channel));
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
        if (pollHandle == nullptr) {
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
