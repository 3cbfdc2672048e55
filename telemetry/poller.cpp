// The poller thread: reads the engine values from the ECU one byte at a
// time, in a cadence set by an 8-bit cycle counter, converts them and keeps
// each channel's latest, lowest and highest value in Telemetry.
#include "telemetry/poller.h"

#include "telemetry/telemetry.h"

std::atomic<uint8_t> pollRunning{0};
std::atomic<uint8_t> pollAbandon{0};
SsmHandle pollHandle = nullptr;
PollReadFunction pollRead = SSM_read;
double rpmHigh = 0.0;

// 37/3570 scales the boost byte; the factor is the double nearest 1/3570,
// applied last so that the result has a single rounding.
static const double BOOST_FACTOR = 0.00028011204481792715;

// Which cycles read an address. Engine speed, road speed and boost change
// quickly; the high byte of the engine speed less so; the temperatures
// slowly, so they are read rarely to keep the cycle short.
enum PollCadence {
    POLL_EVERY_CYCLE,
    POLL_EVEN_CYCLES,
    POLL_EVERY_30TH_CYCLE,
};

// One read of the cycle: the address, when it is due, how its byte is
// stored, and the channel whose minimum and maximum follow the read (null
// for the engine-speed high byte, which only feeds the low byte's value).
struct PollStep {
    int32_t address;
    PollCadence cadence;
    void (*store)(double raw);
    TelemetryChannel *channel;
};

static void Poller_storeRpmHigh(double raw) { rpmHigh = raw * 256.0; }
static void Poller_storeRpm(double raw) { Telemetry.rpm.value.store((raw + rpmHigh) * 0.25); }
static void Poller_storeSpeed(double raw) { Telemetry.speed.value.store(raw); }
static void Poller_storeBoost(double raw) { Telemetry.boost.value.store((raw - 128.0) * 37.0 * BOOST_FACTOR); }
static void Poller_storeCoolant(double raw) { Telemetry.coolant.value.store(raw - 40.0); }
static void Poller_storeIntakeAir(double raw) { Telemetry.intakeAir.value.store(raw - 40.0); }

// In request order: the high byte comes just before the low byte, so that
// an even cycle's engine speed is put together from two fresh bytes.
static const PollStep POLL_STEPS[] = {
    {0x0E, POLL_EVEN_CYCLES, Poller_storeRpmHigh, nullptr},
    {0x0F, POLL_EVERY_CYCLE, Poller_storeRpm, &Telemetry.rpm},
    {0x10, POLL_EVERY_CYCLE, Poller_storeSpeed, &Telemetry.speed},
    {0x24, POLL_EVERY_CYCLE, Poller_storeBoost, &Telemetry.boost},
    {0x08, POLL_EVERY_30TH_CYCLE, Poller_storeCoolant, &Telemetry.coolant},
    {0x12, POLL_EVERY_30TH_CYCLE, Poller_storeIntakeAir, &Telemetry.intakeAir},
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

// The ECU link answers a byte, 0..255. Anything else (-1 for a null
// handle) is no reading at all, so it counts like a reply that never
// came: as 0, instead of turning into a value no sensor can produce.
static double Poller_readByte(int32_t address)
{
    int result = pollRead(pollHandle, address);
    if (result < 0 || result > 255)
        result = 0;
    return result;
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

// Returns 0 when the cycle was abandoned because the program is ending.
static int Poller_runCycle(uint8_t cycleCount)
{
    for (const PollStep &step : POLL_STEPS) {
        if (pollAbandon.load() != 0)
            return 0;
        if (Poller_isDue(step.cadence, cycleCount))
            step.store(Poller_readByte(step.address));
        if (step.channel != nullptr)
            Poller_updateExtremes(step.channel);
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
        // Tested only here: a cycle once begun runs to its end, all its
        // requests and updates included, before the thread leaves.
    } while (pollRunning.load() != 0);
    // Returning ends the thread; the thread layer does the rest.
}
