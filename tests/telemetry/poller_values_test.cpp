// What the poller makes of the bytes it reads: the converted values, and
// each channel's minimum and maximum from the store's start contents on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "scripted_ecu.h"
#include "telemetry/poller.h"

struct StoreContents {
    double value[TELEMETRY_CHANNEL_COUNT];
    double minimum[TELEMETRY_CHANNEL_COUNT];
    double maximum[TELEMETRY_CHANNEL_COUNT];
};

static StoreContents Store_read(void)
{
    StoreContents contents;
    for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
        contents.value[i] = Telemetry_channel(i).value.load();
        contents.minimum[i] = Telemetry_channel(i).minimum.load();
        contents.maximum[i] = Telemetry_channel(i).maximum.load();
    }
    return contents;
}

// Taken during static initialisation, before main and before any test has
// touched the store: what a reader sees at program start.
static const StoreContents contentsAtProgramStart = Store_read();

static void expectStartContents(const StoreContents &contents)
{
    const double minima[TELEMETRY_CHANNEL_COUNT] = {9999.0, 255.0, 10.0, 255.0, 255.0};
    for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0.0, contents.value[i]);
        EXPECT_EQ(minima[i], contents.minimum[i]);
        EXPECT_EQ(0.0, contents.maximum[i]);
    }
}

// Exact comparison, down to the sign of zero.
static uint64_t bitsOf(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

class PollerValues : public ::testing::Test {
protected:
    void SetUp() override { ScriptedEcu_install(); }
};

static StoreContents contentsAtFirstRequest;

static void snapshotAtFirstRequest(size_t request)
{
    if (request == 1)
        contentsAtFirstRequest = Store_read();
}

TEST_F(PollerValues, StoreHoldsStartContentsUntilThePollerWritesIt)
{
    expectStartContents(contentsAtProgramStart);

    Telemetry.channel[TELEMETRY_SPEED].value.store(77.0);
    Telemetry.channel[TELEMETRY_BOOST].minimum.store(-1.0);
    Telemetry.channel[TELEMETRY_COOLANT].maximum.store(99.0);
    Telemetry_reset();
    expectStartContents(Store_read());

    // Entering the thread changes nothing in the store by itself.
    scriptedEcu.onRequest = snapshotAtFirstRequest;
    Poller_runCyclesHere(1);
    expectStartContents(contentsAtFirstRequest);
}

struct ConversionCase {
    const char *name;
    std::vector<std::pair<int32_t, int>> bytes;  // address, byte; others answer 0
    int cycles;
    int channel;
    double expected;
};

TEST_F(PollerValues, ConvertsRawBytesIntoEngineeringUnits)
{
    const std::vector<std::pair<int32_t, int>> engineAt800 = {{0x0E, 0x0C}, {0x0F, 0x80}};
    const ConversionCase cases[] = {
        // A low byte without any high byte read is no engine speed (it
        // would read 32 rpm here): the value stays the store's start value.
        {"no engine speed in cycle 1: no high byte yet", engineAt800, 1, TELEMETRY_RPM, 0.0},
        {"800 rpm once the high byte is read", engineAt800, 2, TELEMETRY_RPM, 800.0},
        {"odd cycle reuses the high byte", engineAt800, 3, TELEMETRY_RPM, 800.0},
        {"top engine speed", {{0x0E, 255}, {0x0F, 255}}, 2, TELEMETRY_RPM, 16383.75},
        {"quarter rpm steps", {{0x0E, 1}, {0x0F, 3}}, 2, TELEMETRY_RPM, 64.75},
        {"standing still", {}, 1, TELEMETRY_SPEED, 0.0},
        {"top road speed", {{0x10, 255}}, 1, TELEMETRY_SPEED, 255.0},
        {"boost at 128 is zero", {{0x24, 128}}, 1, TELEMETRY_BOOST, 0.0},
        {"coolant not yet read in cycle 29", {{0x08, 255}}, 29, TELEMETRY_COOLANT, 0.0},
        {"lowest coolant", {{0x08, 0}}, 30, TELEMETRY_COOLANT, -40.0},
        {"highest coolant", {{0x08, 255}}, 30, TELEMETRY_COOLANT, 215.0},
        {"lowest intake air", {{0x12, 0}}, 30, TELEMETRY_INTAKE_AIR, -40.0},
        {"highest intake air", {{0x12, 255}}, 30, TELEMETRY_INTAKE_AIR, 215.0},
        // A byte outside 0..255 is no reading: the value stays as it was
        // (here the store's start value), never a converted 0 or -1.
        {"no reading, engine speed", {{0x0E, -1}, {0x0F, -1}}, 2, TELEMETRY_RPM, 0.0},
        {"no reading, road speed", {{0x10, -1}}, 1, TELEMETRY_SPEED, 0.0},
        {"no reading, coolant", {{0x08, -1}}, 30, TELEMETRY_COOLANT, 0.0},
        {"no reading, boost", {{0x24, 256}}, 1, TELEMETRY_BOOST, 0.0},
    };
    for (const ConversionCase &conversion : cases) {
        SCOPED_TRACE(conversion.name);
        ScriptedEcu_install();
        for (const auto &reply : conversion.bytes)
            ScriptedEcu_reply(reply.first, {reply.second});
        Poller_runCyclesHere(conversion.cycles);
        double value = Telemetry_channel(conversion.channel).value.load();
        EXPECT_EQ(bitsOf(conversion.expected), bitsOf(value)) << value;
    }
}

// Boost is (byte - 128) * 37 / 3570 bar; a dial shows it to two decimals.
TEST_F(PollerValues, BoostReadsAsTheDialShowsIt)
{
    struct BoostCase {
        int byte;
        const char *shown;
    };
    const BoostCase cases[] = {
        {0, "-1.33"},  {2, "-1.31"},  {127, "-0.01"}, {129, "0.01"},
        {200, "0.75"}, {255, "1.32"},
    };
    for (const BoostCase &c : cases) {
        SCOPED_TRACE(c.byte);
        ScriptedEcu_install();
        ScriptedEcu_reply(0x24, {c.byte});
        Poller_runCyclesHere(1);
        char shown[16];
        snprintf(shown, sizeof shown, "%.2f", Telemetry.channel[TELEMETRY_BOOST].value.load());
        EXPECT_STREQ(shown, c.shown);
    }
}

TEST_F(PollerValues, EngineSpeedJoinsTheLatestHighByteWithEachLowByte)
{
    // High byte 1 in cycle 2, 2 in cycle 4; low byte 0x10 throughout. Cycle
    // 1 has no high byte yet, so no engine speed.
    const double expected[] = {0.0, 68.0, 68.0, 132.0};
    for (int cycles = 1; cycles <= 4; cycles++) {
        SCOPED_TRACE(cycles);
        ScriptedEcu_install();
        ScriptedEcu_reply(0x0E, {1, 2});
        ScriptedEcu_reply(0x0F, {0x10});
        Poller_runCyclesHere(cycles);
        EXPECT_EQ(expected[cycles - 1], Telemetry.channel[TELEMETRY_RPM].value.load());
        EXPECT_EQ(cycles >= 4 ? 512.0 : cycles >= 2 ? 256.0 : 0.0, rpmHigh);
    }
}

TEST_F(PollerValues, FirstCyclesSetMinimaAndMaximaFromTheStartContents)
{
    ScriptedEcu_reply(0x0E, {0x0C});
    ScriptedEcu_reply(0x0F, {0x80});
    ScriptedEcu_reply(0x10, {100});
    ScriptedEcu_reply(0x24, {255});
    ScriptedEcu_reply(0x08, {255});
    ScriptedEcu_reply(0x12, {20});

    Poller_runCyclesHere(1);
    StoreContents cycle1 = Store_read();
    // One value sets both minimum and maximum; engine speed has none yet.
    EXPECT_EQ(9999.0, cycle1.minimum[TELEMETRY_RPM]);
    EXPECT_EQ(0.0, cycle1.maximum[TELEMETRY_RPM]);
    EXPECT_EQ(100.0, cycle1.minimum[TELEMETRY_SPEED]);
    EXPECT_EQ(100.0, cycle1.maximum[TELEMETRY_SPEED]);
    EXPECT_EQ(cycle1.value[TELEMETRY_BOOST], cycle1.minimum[TELEMETRY_BOOST]);
    EXPECT_EQ(cycle1.value[TELEMETRY_BOOST], cycle1.maximum[TELEMETRY_BOOST]);
    // Temperatures are not read yet: their start value is no reading and
    // leaves the extremes at their start.
    for (int temperature : {TELEMETRY_COOLANT, TELEMETRY_INTAKE_AIR}) {
        SCOPED_TRACE(temperature);
        EXPECT_EQ(0.0, cycle1.value[temperature]);
        EXPECT_EQ(255.0, cycle1.minimum[temperature]);
        EXPECT_EQ(0.0, cycle1.maximum[temperature]);
    }

    ScriptedEcu_install();
    ScriptedEcu_reply(0x0E, {0x0C});
    ScriptedEcu_reply(0x0F, {0x80});
    ScriptedEcu_reply(0x08, {255});
    ScriptedEcu_reply(0x12, {20});
    Poller_runCyclesHere(30);
    StoreContents cycle30 = Store_read();
    EXPECT_EQ(800.0, cycle30.minimum[TELEMETRY_RPM]);
    EXPECT_EQ(800.0, cycle30.maximum[TELEMETRY_RPM]);
    EXPECT_EQ(215.0, cycle30.minimum[TELEMETRY_COOLANT]);
    EXPECT_EQ(215.0, cycle30.maximum[TELEMETRY_COOLANT]);
    EXPECT_EQ(-20.0, cycle30.minimum[TELEMETRY_INTAKE_AIR]);
    EXPECT_EQ(0.0, cycle30.maximum[TELEMETRY_INTAKE_AIR]);  // the start maximum, above -20
}

TEST_F(PollerValues, BoostMinimumIsReplacedInCycleOneWhateverTheByte)
{
    for (int raw : {0, 127, 128, 129, 255}) {
        SCOPED_TRACE(raw);
        ScriptedEcu_install();
        ScriptedEcu_reply(0x24, {raw});
        Poller_runCyclesHere(1);
        double value = Telemetry.channel[TELEMETRY_BOOST].value.load();
        EXPECT_EQ(value, Telemetry.channel[TELEMETRY_BOOST].minimum.load());
        EXPECT_EQ(raw > 128 ? value : 0.0, Telemetry.channel[TELEMETRY_BOOST].maximum.load());
    }
}

TEST_F(PollerValues, MinimumAndMaximumFollowEachNewValue)
{
    const double expectedMinimum[] = {100.0, 50.0, 50.0, 50.0};
    const double expectedMaximum[] = {100.0, 100.0, 200.0, 200.0};
    for (int cycles = 1; cycles <= 4; cycles++) {
        SCOPED_TRACE(cycles);
        ScriptedEcu_install();
        ScriptedEcu_reply(0x10, {100, 50, 200, 120});
        Poller_runCyclesHere(cycles);
        EXPECT_EQ(expectedMinimum[cycles - 1], Telemetry.channel[TELEMETRY_SPEED].minimum.load());
        EXPECT_EQ(expectedMaximum[cycles - 1], Telemetry.channel[TELEMETRY_SPEED].maximum.load());
    }
}

TEST_F(PollerValues, EqualValueLeavesMinimumAndMaximumUntouched)
{
    // Equal doubles can only be told apart by the sign of zero: extremes of
    // -0.0 must survive values of +0.0, which only a strict comparison does.
    for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
        Telemetry_channel(i).minimum.store(-0.0);
        Telemetry_channel(i).maximum.store(-0.0);
    }
    ScriptedEcu_reply(0x24, {128});
    ScriptedEcu_reply(0x08, {40});
    ScriptedEcu_reply(0x12, {40});
    Poller_runCyclesHere(30);
    for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bitsOf(0.0), bitsOf(Telemetry_channel(i).value.load()));
        EXPECT_TRUE(std::signbit(Telemetry_channel(i).minimum.load()));
        EXPECT_TRUE(std::signbit(Telemetry_channel(i).maximum.load()));
    }
}

// A poll without a reading leaves the value and its extremes alone; the
// second in a row marks the channel missing, the next good reading clears
// it. Road speed is polled every cycle; -1 is no reading.
TEST_F(PollerValues, TwoFailedPollsMarkAChannelMissingUntilItsNextReading)
{
    struct Step {
        double value, minimum, maximum;
        int missing;
    } expected[] = {
        {100.0, 100.0, 100.0, 0},  // cycle 1: 100
        {100.0, 100.0, 100.0, 0},  // cycle 2: no reading, one poll only
        {100.0, 100.0, 100.0, 1},  // cycle 3: the second failed poll
        {50.0, 50.0, 100.0, 0},    // cycle 4: 50
        {50.0, 50.0, 100.0, 0},    // cycle 5: no reading
    };
    for (int cycles = 1; cycles <= 5; cycles++) {
        SCOPED_TRACE(cycles);
        ScriptedEcu_install();
        ScriptedEcu_reply(0x10, {100, -1, -1, 50, -1});
        Poller_runCyclesHere(cycles);
        const TelemetryChannel &speed = Telemetry_channel(TELEMETRY_SPEED);
        const Step &step = expected[cycles - 1];
        EXPECT_EQ(step.value, speed.value.load());
        EXPECT_EQ(step.minimum, speed.minimum.load());
        EXPECT_EQ(step.maximum, speed.maximum.load());
        EXPECT_EQ(step.missing, speed.missing.load());
    }
}

// Until a channel's first good reading it is missing, whatever its cadence.
TEST_F(PollerValues, ChannelsAreMissingUntilTheirFirstReading)
{
    struct Case {
        int cycles;
        int missing[TELEMETRY_CHANNEL_COUNT];
    } cases[] = {
        {1, {1, 0, 0, 1, 1}},   // no high byte yet; temperatures not polled
        {2, {0, 0, 0, 1, 1}},
        {30, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cycles);
        ScriptedEcu_install();
        EXPECT_EQ(0, Telemetry.goodReplySeen.load());
        Poller_runCyclesHere(c.cycles);
        for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++)
            EXPECT_EQ(c.missing[id], Telemetry_channel(id).missing.load()) << id;
        EXPECT_EQ(1, Telemetry.goodReplySeen.load());
    }
}
