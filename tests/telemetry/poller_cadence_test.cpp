// Which addresses the poller requests, in which order, cycle by cycle,
// across the wrap of its 8-bit cycle counter.
#include <gtest/gtest.h>

#include "scripted_ecu.h"
#include "telemetry/poller.h"

class PollerCadence : public ::testing::Test {
protected:
    void SetUp() override { ScriptedEcu_install(); }
};

// Positions (1-based) of every request for `address` in what was recorded.
static std::vector<size_t> requestPositions(int32_t address)
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < scriptedEcu.addresses.size(); i++)
        if (scriptedEcu.addresses[i] == address)
            positions.push_back(i + 1);
    return positions;
}

TEST_F(PollerCadence, CyclesThroughTheCounterWrapRequestTheCadenceTable)
{
    Poller_runCyclesHere(286);

    std::vector<int32_t> expected;
    for (int cycle = 1; cycle <= 286; cycle++) {
        std::vector<int32_t> addresses = Cadence_addresses(cycle);
        expected.insert(expected.end(), addresses.begin(), addresses.end());
    }
    ASSERT_EQ(expected, scriptedEcu.addresses);
    EXPECT_EQ(0u, scriptedEcu.foreignHandles);
}

TEST_F(PollerCadence, RequestCountsAndTemperaturePositionsMatchTheCounter)
{
    // A fixed cadence with 3, 4 and 6 requests per cycle: these numbers pin
    // it down independently of the table the previous test compares with.
    EXPECT_EQ(3u, Cadence_requestsThrough(1));
    EXPECT_EQ(7u, Cadence_requestsThrough(2));
    EXPECT_EQ(914u, Cadence_requestsThrough(256));

    Poller_runCyclesHere(512);
    ASSERT_EQ(2u * 914u, scriptedEcu.addresses.size());

    // Temperatures: first as requests 106 and 107 (cycle 30), then every
    // 107 requests, except the 58 from cycle 240 to cycle 256 (counter 0).
    std::vector<size_t> coolant = requestPositions(0x08);
    std::vector<size_t> intakeAir = requestPositions(0x12);
    ASSERT_EQ(18u, coolant.size());
    ASSERT_EQ(18u, intakeAir.size());
    EXPECT_EQ(106u, coolant[0]);
    EXPECT_EQ(107u, intakeAir[0]);
    for (size_t i = 1; i < coolant.size(); i++) {
        size_t gap = coolant[i] - coolant[i - 1];
        bool acrossWrap = (i == 8 || i == 17);   // cycles 256 and 512
        EXPECT_EQ(acrossWrap ? 58u : 107u, gap) << "temperature read " << i;
        EXPECT_EQ(coolant[i] + 1, intakeAir[i]);
    }
    EXPECT_EQ(Cadence_requestsThrough(256) - 1, coolant[8]);   // cycle 256 reads both
    EXPECT_EQ(Cadence_requestsThrough(256), intakeAir[8]);

    // The high byte in every second cycle, everything else in every cycle.
    EXPECT_EQ(256u, requestPositions(0x0E).size());
    EXPECT_EQ(512u, requestPositions(0x0F).size());
    EXPECT_EQ(512u, requestPositions(0x10).size());
    EXPECT_EQ(512u, requestPositions(0x24).size());
}
