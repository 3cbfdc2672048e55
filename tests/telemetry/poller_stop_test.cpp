// How the poller starts and ends: the flag it raises on entry, the cycle
// it finishes after the flag falls, and its run on a worker thread beside a
// reader of the store.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/clock.h"
#include "platform/threads.h"
#include "scripted_ecu.h"
#include "telemetry/poller.h"

class PollerStop : public ::testing::Test {
protected:
    void SetUp() override { ScriptedEcu_install(); }
};

TEST_F(PollerStop, RaisesTheFlagOnEntryAndTestsItOnlyAtTheEndOfACycle)
{
    scriptedEcu.lowerFlagAtRequest = 1;
    pollThread(nullptr);
    EXPECT_EQ(1, scriptedEcu.runningAtFirstRequest);
    EXPECT_EQ(3u, scriptedEcu.addresses.size());
    EXPECT_EQ(0, pollRunning.load());   // the thread does not raise it again on its way out
}

TEST_F(PollerStop, CycleInWhichTheFlagFallsRunsToItsEnd)
{
    // Lowered at each request of cycle 2 and of cycle 30 (the six-request
    // cycle): the cycle still makes all its requests and updates.
    struct StopCase { size_t lowerAt; int lastCycle; };
    const StopCase cases[] = {{4, 2}, {5, 2}, {6, 2}, {7, 2},
                              {102, 30}, {103, 30}, {104, 30}, {105, 30}, {106, 30}, {107, 30}};
    for (const StopCase &stop : cases) {
        SCOPED_TRACE(stop.lowerAt);
        ScriptedEcu_install();
        ScriptedEcu_reply(0x08, {100});
        ScriptedEcu_reply(0x12, {50});
        scriptedEcu.lowerFlagAtRequest = stop.lowerAt;
        pollThread(nullptr);
        EXPECT_EQ(Cadence_requestsThrough(stop.lastCycle), scriptedEcu.addresses.size());
        double coolant = stop.lastCycle == 30 ? 60.0 : 0.0;
        double intakeAir = stop.lastCycle == 30 ? 10.0 : 0.0;
        EXPECT_EQ(coolant, Telemetry.channel[TELEMETRY_COOLANT].value.load());
        EXPECT_EQ(coolant, Telemetry.channel[TELEMETRY_COOLANT].maximum.load());
        EXPECT_EQ(intakeAir, Telemetry.channel[TELEMETRY_INTAKE_AIR].value.load());
        EXPECT_EQ(intakeAir, Telemetry.channel[TELEMETRY_INTAKE_AIR].maximum.load());
    }
}

// Generous bound for waits that only guard against a hang.
static const uint32_t HANG_GUARD_MS = 3000;

static int waitUntilHolding(void)
{
    uint32_t begin = Platform_tickCount();
    while (scriptedEcu.holding.load() == 0) {
        if (Platform_tickCount() - begin >= HANG_GUARD_MS)
            return 0;
        Platform_sleep(1);
    }
    return 1;
}

// Whatever happened, no poller may outlive its test.
static void stopPoller(void)
{
    pollRunning.store(0);
    scriptedEcu.released.store(1);
    Platform_waitThreadsEnded(HANG_GUARD_MS);
}

TEST_F(PollerStop, FlagLoweredByAnotherThreadDuringARequestEndsThePollerAfterThatCycle)
{
    ScriptedEcu_reply(0x0E, {0x0C});
    ScriptedEcu_reply(0x0F, {0x80});
    scriptedEcu.holdAtRequest = 5;   // cycle 2's low byte, with its high byte read
    ASSERT_EQ(1, Platform_beginThread(pollThread, 0, nullptr));
    if (!waitUntilHolding()) {
        stopPoller();
        FAIL() << "the poller never reached request 5";
    }

    pollRunning.store(0);
    scriptedEcu.released.store(1);
    ASSERT_EQ(1, Platform_waitThreadsEnded(HANG_GUARD_MS)) << "the poller did not end";

    EXPECT_EQ(Cadence_requestsThrough(2), scriptedEcu.addresses.size());
    EXPECT_EQ(800.0, Telemetry.channel[TELEMETRY_RPM].value.load());
    EXPECT_EQ(800.0, Telemetry.channel[TELEMETRY_RPM].maximum.load());
}

TEST_F(PollerStop, AbandonEndsThePollerAfterTheRequestUnderWay)
{
    std::vector<int> boost(29, 128);
    boost.push_back(228);             // the 30th boost read is the one held
    ScriptedEcu_reply(0x24, boost);
    scriptedEcu.holdAtRequest = 105;  // cycle 30: 0x0E 0x0F 0x10 0x24 0x08 0x12 from request 102
    ASSERT_EQ(1, Platform_beginThread(pollThread, 0, nullptr));
    if (!waitUntilHolding()) {
        stopPoller();
        FAIL() << "the poller never reached request 105";
    }

    pollRunning.store(0);
    pollAbandon.store(1);
    scriptedEcu.released.store(1);
    ASSERT_EQ(1, Platform_waitThreadsEnded(HANG_GUARD_MS)) << "the poller did not end";

    // The boost read under way is stored; the temperatures are not read.
    EXPECT_EQ(105u, scriptedEcu.addresses.size());
    EXPECT_EQ((228 - 128.0) * 37.0 * 0.00028011204481792715, Telemetry.channel[TELEMETRY_BOOST].value.load());
    EXPECT_EQ(0.0, Telemetry.channel[TELEMETRY_COOLANT].value.load());
}

// What a reader saw, checked on the reader's own thread and reported after.
struct ReaderFindings {
    long reads;
    long impossibleValues;
    long minimaThatRose;
    long maximaThatFell;
};

// A value a conversion can produce: a whole number of steps within range.
static bool isPossible(double value, double lowest, double highest, double step)
{
    double steps = (value - lowest) / step;
    return value >= lowest && value <= highest && steps == std::floor(steps);
}

static bool isPossibleValue(int channel, double value)
{
    switch (channel) {
    case TELEMETRY_RPM: return isPossible(value, 0.0, 16383.75, 0.25);
    case TELEMETRY_SPEED: return isPossible(value, 0.0, 255.0, 1.0);
    case TELEMETRY_COOLANT:
    case TELEMETRY_INTAKE_AIR: return isPossible(value, -40.0, 215.0, 1.0);
    default: return std::isfinite(value) && std::fabs(value) < 2.0;   // boost
    }
}

static void readStoreUntilStopped(const std::atomic<int> *stop, std::atomic<int> *started,
                                  ReaderFindings *findings)
{
    double lastMinimum[TELEMETRY_CHANNEL_COUNT];
    double lastMaximum[TELEMETRY_CHANNEL_COUNT];
    for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
        lastMinimum[i] = Telemetry_channel(i).minimum.load();
        lastMaximum[i] = Telemetry_channel(i).maximum.load();
    }
    while (stop->load() == 0) {
        for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
            double value = Telemetry_channel(i).value.load();
            double minimum = Telemetry_channel(i).minimum.load();
            double maximum = Telemetry_channel(i).maximum.load();
            findings->reads++;
            if (!isPossibleValue(i, value))
                findings->impossibleValues++;
            if (minimum > lastMinimum[i])
                findings->minimaThatRose++;
            if (maximum < lastMaximum[i])
                findings->maximaThatFell++;
            lastMinimum[i] = minimum;
            lastMaximum[i] = maximum;
        }
        started->store(1);
    }
}

static std::vector<int> allBytes(bool descending)
{
    std::vector<int> bytes;
    for (int b = 0; b < 256; b++)
        bytes.push_back(descending ? 255 - b : b);
    return bytes;
}

TEST_F(PollerStop, ReaderSeesWholeValuesWhileThePollerRunsOnItsThread)
{
    ScriptedEcu_reply(0x0E, {0x00, 0x0C, 0x3F, 0xFF});
    ScriptedEcu_reply(0x0F, allBytes(false));
    ScriptedEcu_reply(0x10, allBytes(true));
    ScriptedEcu_reply(0x24, allBytes(false));
    ScriptedEcu_reply(0x08, allBytes(true));
    ScriptedEcu_reply(0x12, allBytes(false));
    const size_t requests = 20000;
    scriptedEcu.lowerFlagAtRequest = requests;

    std::atomic<int> stopReading{0};
    std::atomic<int> readerStarted{0};
    ReaderFindings findings = {0, 0, 0, 0};
    std::thread reader(readStoreUntilStopped, &stopReading, &readerStarted, &findings);
    // The poller starts once the reader is reading, so that the two overlap.
    while (readerStarted.load() == 0)
        Platform_sleep(1);
    int started = Platform_beginThread(pollThread, 0, nullptr);
    int ended = Platform_waitThreadsEnded(30000);
    if (!ended)
        stopPoller();
    stopReading.store(1);
    reader.join();

    ASSERT_EQ(1, started);
    ASSERT_EQ(1, ended) << "the poller did not end";
    EXPECT_GE(scriptedEcu.addresses.size(), requests);
    EXPECT_LE(scriptedEcu.addresses.size(), requests + 5);
    EXPECT_GT(findings.reads, 0);
    EXPECT_EQ(0, findings.impossibleValues);
    EXPECT_EQ(0, findings.minimaThatRose);
    EXPECT_EQ(0, findings.maximaThatFell);
    EXPECT_EQ(16383.75, Telemetry.channel[TELEMETRY_RPM].maximum.load());
    EXPECT_EQ(0.0, Telemetry.channel[TELEMETRY_SPEED].minimum.load());
}
