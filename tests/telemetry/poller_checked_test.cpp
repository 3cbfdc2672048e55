// Checked replies and missing readings through the real serial layer,
// against the ECU simulator on a pseudo-terminal: the batched SSM link's
// requests byte by byte, its fault table and its fallback to single reads,
// and both kinds of link on a noisy line. Every reading the link gives is
// compared with the simulator's byte, every state of the store with the
// rule for missing channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "ecu/serial_port.h"
#include "ecu/ssm_batched_link.h"
#include "ecu/ssm_link.h"
#include "platform/device_names.h"
#include "platform/threads.h"
#include "telemetry/poller.h"
#include "telemetry/telemetry.h"
#include "tests/support/rig.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The simulated ECU's fixed bytes, by address.
const std::map<int32_t, int> fixedBytes = {{0x0E, 0x46}, {0x0F, 0x50}, {0x10, 100},
                                           {0x24, 200},  {0x08, 130},  {0x12, 65}};

std::vector<std::string> FixedOptions(void)
{
    std::vector<std::string> options;
    for (const auto &entry : fixedBytes) {
        char set[32];
        snprintf(set, sizeof set, "0x%X=%d", (unsigned)entry.first, entry.second);
        options.push_back("--set");
        options.push_back(set);
    }
    return options;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A read request as the protocol frames it, written out here.
std::string RequestText(const std::vector<int32_t> &addresses)
{
    Bytes frame = {0x80, 0x10, 0xF0, (uint8_t)(2 + 3 * addresses.size()), 0xA8, 0x00};
    for (int32_t address : addresses) {
        frame.push_back((uint8_t)(address >> 16));
        frame.push_back((uint8_t)(address >> 8));
        frame.push_back((uint8_t)address);
    }
    unsigned sum = 0;
    for (uint8_t byte : frame)
        sum += byte;
    frame.push_back((uint8_t)sum);
    std::string text;
    for (uint8_t byte : frame) {
        char hex[4];
        snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
        text += hex;
    }
    return text;
}

// The requests the simulator logged, init request included.
std::vector<std::string> LoggedRequests(const Rig &rig)
{
    std::vector<std::string> requests;
    std::istringstream lines(File_read(rig.simLog));
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, 1, "?") != 0)
            requests.push_back(line.substr(space + 1));
    }
    return requests;
}

// One read the poller made through the link, and the store as the poller
// had left it just before (the outcome of the read before).
struct Call {
    std::vector<EcuRequest> requests;
    std::vector<EcuReading> readings;
    int missingBefore[TELEMETRY_CHANNEL_COUNT];
    double valueBefore[TELEMETRY_CHANNEL_COUNT];
};
std::vector<Call> calls;  // written by the poller thread only, read once it has ended
std::atomic<size_t> callsMade{0};
const EcuLinkKind *innerKind = nullptr;

int RecordingRead(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    Call call;
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
        call.missingBefore[id] = Telemetry_channel(id).missing.load();
        call.valueBefore[id] = Telemetry_channel(id).value.load();
    }
    int result = innerKind->read(link, requests, count, readings);
    call.requests.assign(requests, requests + count);
    call.readings.assign(readings, readings + count);
    calls.push_back(call);
    callsMade.fetch_add(1);
    return result;
}

EcuLink *RecordingOpen(const char *devicePath, int reportFailure)
{
    return innerKind->open(devicePath, reportFailure);
}
void RecordingClose(EcuLink *link)
{
    innerKind->close(link);
}
void RecordingRelease(EcuLink *link)
{
    innerKind->release(link);
}

const EcuLinkKind recordingSingle = {"recorded", RecordingOpen, RecordingRead, RecordingClose, RecordingRelease, 0, 0, "SSM"};
const EcuLinkKind recordingWhole = {"recorded", RecordingOpen, RecordingRead, RecordingClose, RecordingRelease, 1, 0, "SSM"};

double Converted(int id, int raw)
{
    return telemetryChannels[id].convert(raw);
}

class CheckedReplies : public RigTest {
protected:
    std::string out;

    // Runs the poller through `kind` until it has made `reads` reads (or
    // `limitMs` passed), with the simulator started with `options`.
    void RunPoller(const EcuLinkKind *kind, const std::vector<std::string> &options, size_t reads,
                   int limitMs = 30000)
    {
        calls.clear();
        calls.reserve(4096);
        callsMade.store(0);
        innerKind = kind;
        ssmBatchedSettings = SsmBatchedSettings{16, 200, &pollAbandon};
        ASSERT_TRUE(Rig_startSimulator(&rig, options));
        Platform_setDeviceRoot(rig.devices.c_str());
        testing::internal::CaptureStdout();
        EcuLink *link =
            EcuLink_open(kind->readsWholeCycle ? &recordingWhole : &recordingSingle, ECU_DEFAULT_DEVICE_PATH, 1);
        if (link == nullptr) {
            out = testing::internal::GetCapturedStdout();
            FAIL() << "no link";
        }
        Telemetry_reset();
        pollAbandon.store(0);
        Poller_setLink(link, ECU_DEFAULT_DEVICE_PATH);
        ASSERT_EQ(Platform_beginThread(pollThread, 0, nullptr), 1);
        for (int waited = 0; waited < limitMs && callsMade.load() < reads; waited += 20)
            TestClock_sleepMs(20);
        pollRunning.store(0);
        pollAbandon.store(1);
        EXPECT_EQ(Platform_waitThreadsEnded(10000), 1);
        if (pollLink != nullptr)
            EcuLink_close(pollLink);
        pollLink = nullptr;
        pollAbandon.store(0);
        out = testing::internal::GetCapturedStdout();
    }
};

// Every good reading is the simulator's byte at its address.
void ExpectOnlyRightReadings(size_t *good, size_t *bad)
{
    *good = *bad = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        for (size_t r = 0; r < calls[i].requests.size(); r++) {
            const EcuReading &reading = calls[i].readings[r];
            int32_t address = calls[i].requests[r].address;
            if (!reading.good) {
                ++*bad;
                continue;
            }
            ++*good;
            EXPECT_EQ(reading.value, fixedBytes.at(address)) << "read " << i << " address " << address;
        }
    }
}

// Replays the reads with the rule for missing channels (no good reading
// yet, or the last two polls both without one) and compares it, and every
// value, with what the store held before each next read.
void ExpectStoreFollowsTheRule(void)
{
    int everGood[TELEMETRY_CHANNEL_COUNT] = {};
    int failed[TELEMETRY_CHANNEL_COUNT] = {};
    std::map<int, int> highGood;  // SSM kind: a high byte read since the last loss
    for (size_t i = 0; i + 1 < calls.size(); i++) {
        std::map<int, bool> pollGood;
        for (size_t r = 0; r < calls[i].requests.size(); r++) {
            int id = calls[i].requests[r].channel;
            bool isHigh = calls[i].requests[r].address == telemetryChannels[id].highAddress;
            bool good = calls[i].readings[r].good;
            if (isHigh) {
                highGood[id] = good;
                if (calls[i].requests.size() == 1) {
                    if (!good)
                        pollGood[id] = false;  // this cycle's engine speed is lost with it
                    continue;
                }
            }
            bool hasHigh = telemetryChannels[id].highAddress != TELEMETRY_NO_ADDRESS;
            bool combined = good && (!hasHigh || highGood[id]);
            pollGood[id] = pollGood.count(id) ? pollGood[id] && combined : combined;
        }
        // A single-read cycle's high-byte failure shows only with its low byte.
        for (const auto &poll : pollGood) {
            bool lowSeen = false;
            for (const EcuRequest &request : calls[i].requests)
                lowSeen |= request.address == telemetryChannels[poll.first].address;
            if (!lowSeen)
                continue;
            if (poll.second) {
                everGood[poll.first] = 1;
                failed[poll.first] = 0;
            } else if (failed[poll.first] < 2) {
                failed[poll.first]++;
            }
        }
        const Call &next = calls[i + 1];
        for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
            int missing = !everGood[id] || failed[id] >= 2;
            // A lost device marks every channel missing at once.
            if (next.missingBefore[id] && !missing)
                continue;
            EXPECT_EQ(missing, next.missingBefore[id]) << "after read " << i << ", channel " << id;
            double raw = fixedBytes.at(telemetryChannels[id].address);
            if (telemetryChannels[id].highAddress != TELEMETRY_NO_ADDRESS)
                raw += 256.0 * fixedBytes.at(telemetryChannels[id].highAddress);
            if (everGood[id]) {
                EXPECT_EQ(telemetryChannels[id].convert(raw), next.valueBefore[id]) << "channel " << id;
            }
        }
    }
}

// The batched link packs a read into requests byte for byte as the
// protocol frames them, never parting a channel's two bytes, and gives
// each address its own byte.
TEST_F(CheckedReplies, BatchedRequestsAreFramedByteForByte)
{
    std::vector<std::string> options = FixedOptions();
    std::map<int32_t, int> bytes = fixedBytes;
    for (int32_t address = 0x40; address < 0x50; address++) {
        bytes[address] = address * 3 & 0xFF;
        char set[32];
        snprintf(set, sizeof set, "0x%X=%d", (unsigned)address, bytes[address]);
        options.push_back("--set");
        options.push_back(set);
    }
    struct Case {
        const char *what;
        std::vector<EcuRequest> requests;
        std::vector<std::vector<int32_t>> frames;
    };
    std::vector<EcuRequest> overLimit;
    for (int i = 0; i < 15; i++)
        overLimit.push_back({100 + i, 0x40 + i});
    overLimit.push_back({TELEMETRY_RPM, 0x0E});  // 16th and 17th: one channel
    overLimit.push_back({TELEMETRY_RPM, 0x0F});
    overLimit.push_back({TELEMETRY_SPEED, 0x10});
    std::vector<int32_t> first15;
    for (int i = 0; i < 15; i++)
        first15.push_back(0x40 + i);
    const Case cases[] = {
        {"one address", {{TELEMETRY_SPEED, 0x10}}, {{0x10}}},
        {"five addresses",
         {{TELEMETRY_SPEED, 0x10}, {TELEMETRY_BOOST, 0x24}, {TELEMETRY_COOLANT, 0x08}, {TELEMETRY_INTAKE_AIR, 0x12},
          {TELEMETRY_RPM, 0x0F}},
         {{0x10, 0x24, 0x08, 0x12, 0x0F}}},
        {"six with engine speed's two bytes",
         {{TELEMETRY_RPM, 0x0E}, {TELEMETRY_RPM, 0x0F}, {TELEMETRY_SPEED, 0x10}, {TELEMETRY_BOOST, 0x24},
          {TELEMETRY_COOLANT, 0x08}, {TELEMETRY_INTAKE_AIR, 0x12}},
         {{0x0E, 0x0F, 0x10, 0x24, 0x08, 0x12}}},
        {"more than 16, a pair at the limit", overLimit, {first15, {0x0E, 0x0F, 0x10}}},
    };
    ssmBatchedSettings = SsmBatchedSettings{16, 200, nullptr};
    ASSERT_TRUE(Rig_startSimulator(&rig, options));
    Platform_setDeviceRoot(rig.devices.c_str());
    testing::internal::CaptureStdout();
    EcuLink *link = EcuLink_open(&ssmBatchedLinkKind, ECU_DEFAULT_DEVICE_PATH, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(link, nullptr);
    std::vector<std::string> expected = {"80 10 F0 01 BF 40"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EcuReading> readings(c.requests.size());
        EXPECT_EQ(EcuLink_read(link, c.requests.data(), (int)c.requests.size(), readings.data()), ECU_READ_DONE);
        for (size_t i = 0; i < c.requests.size(); i++) {
            EXPECT_EQ(readings[i].good, 1) << i;
            EXPECT_EQ(readings[i].value, bytes.at(c.requests[i].address)) << i;
        }
        for (const std::vector<int32_t> &frame : c.frames)
            expected.push_back(RequestText(frame));
    }
    EcuLink_close(link);
    EXPECT_EQ(LoggedRequests(rig), expected);
}

// Engine speed crossing 64 rpm (bytes 00 FF to 01 00) every 7 ms: every
// reading is one of the two, never a high byte of one with the low byte of
// the other.
TEST_F(CheckedReplies, BatchedEngineSpeedIsNeverTorn)
{
    RunPoller(&ssmBatchedLinkKind,
              Joined(FixedOptions(), {"--step", "0x0E=0,1,7", "--step", "0x0F=255,0,7"}), 400);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    std::set<double> seen;
    for (const Call &call : calls) {
        ASSERT_GE(call.requests.size(), 2u);
        ASSERT_EQ(call.requests[0].address, 0x0E);
        ASSERT_EQ(call.requests[1].address, 0x0F);
        if (!call.readings[0].good)
            continue;
        EXPECT_TRUE(call.readings[1].good);
        int raw = call.readings[0].value * 256 + call.readings[1].value;
        EXPECT_TRUE(raw == 0x00FF || raw == 0x0100) << std::hex << raw;
        seen.insert(call.valueBefore[TELEMETRY_RPM]);
    }
    seen.erase(0.0);  // the store's start value, before the first reading
    EXPECT_EQ(seen, (std::set<double>{63.75, 64.0}));
    // The other channels took their own bytes.
    EXPECT_EQ(Telemetry_channel(TELEMETRY_SPEED).value.load(), Converted(TELEMETRY_SPEED, 100));
    EXPECT_EQ(Telemetry_channel(TELEMETRY_BOOST).value.load(), Converted(TELEMETRY_BOOST, 200));
    EXPECT_EQ(Telemetry_channel(TELEMETRY_COOLANT).value.load(), Converted(TELEMETRY_COOLANT, 130));
    EXPECT_EQ(Telemetry_channel(TELEMETRY_INTAKE_AIR).value.load(), Converted(TELEMETRY_INTAKE_AIR, 65));
}

// A fault on the line gives no reading, never a wrong one; two failed polls
// mark a channel missing, the next good exchange brings it back.
TEST_F(CheckedReplies, BatchedFaultsGiveNoWrongReading)
{
    struct Case {
        const char *what;
        std::vector<std::string> options;
        bool lost;
    } cases[] = {
        {"late", {"--late-once", "6:400"}, false},
        {"cut", {"--fault-replies", "6:3", "--cut", "9"}, false},
        {"garbage", {"--fault-replies", "6:3", "--garbage", "--seed", "4"}, false},
        {"corrupted bytes: checksum, size, header", {"--fault-replies", "6:3", "--corrupt", "0.3", "--seed", "9"},
         false},
        {"silent ECU", {"--fault-replies", "6:3", "--echo-only"}, false},
        {"hang-up", {"--hangup-after", "8", "--return-after", "300"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunPoller(&ssmBatchedLinkKind, Joined(FixedOptions(), c.options), 30);
        Rig_destroy(&rig);
        ASSERT_TRUE(Rig_create(&rig));
        size_t good = 0, bad = 0;
        ExpectOnlyRightReadings(&good, &bad);
        EXPECT_GT(bad, 0u) << "the fault did not show";
        ExpectStoreFollowsTheRule();
        // Right again once the fault has passed: a whole good read after
        // the first failed one, and no channel of it missing after it.
        size_t firstBad = 0;
        while (firstBad < calls.size() && calls[firstBad].readings[0].good)
            firstBad++;
        size_t goodAgain = firstBad;
        while (goodAgain + 1 < calls.size() && !(calls[goodAgain].readings[0].good &&
                                                 calls[goodAgain].readings[1].good && calls[goodAgain].readings[2].good))
            goodAgain++;
        ASSERT_LT(goodAgain + 1, calls.size()) << "never right again";
        for (int id : {TELEMETRY_RPM, TELEMETRY_SPEED, TELEMETRY_BOOST})
            EXPECT_EQ(0, calls[goodAgain + 1].missingBefore[id]) << id;
        EXPECT_EQ(c.lost ? 1 : 0, (int)(out.find("ERROR: Lost the SSM Device, reconnecting\n") != std::string::npos))
            << out;
    }
}

// An ECU that answers single reads only: one line, then checked single
// reads in the same cycle, with right readings.
TEST_F(CheckedReplies, BatchedFallsBackToSingleReads)
{
    RunPoller(&ssmBatchedLinkKind, Joined(FixedOptions(), {"--single-only"}), 25);
    const std::string line = "ERROR: The ECU does not answer batched reads; reading one address at a time\n";
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "printed twice";
    size_t good = 0, bad = 0;
    ExpectOnlyRightReadings(&good, &bad);
    // The last read may have been cut short by the stop.
    ASSERT_GE(calls.size(), 5u);
    const Call &whole = calls[calls.size() - 2];
    for (size_t r = 0; r < whole.readings.size(); r++)
        EXPECT_TRUE(whole.readings[r].good) << r;
    std::vector<std::string> requests = LoggedRequests(rig);
    ASSERT_GE(requests.size(), 6u);
    EXPECT_EQ(requests.back().size(), RequestText({0x10}).size()) << "single reads at the end";
    for (int id : {TELEMETRY_RPM, TELEMETRY_SPEED, TELEMETRY_BOOST})
        EXPECT_EQ(0, Telemetry_channel(id).missing.load()) << id;
}

// A noisy line (a fraction of the reply bytes changed), for both kinds: no
// wrong value in any reading, value or extreme; the single-read kind's
// bytes on the wire stay its single-read requests.
TEST_F(CheckedReplies, NoisyLineGivesNoWrongValue)
{
    struct Case {
        const EcuLinkKind *kind;
        size_t reads;
    } cases[] = {{&ssmLinkKind, 70}, {&ssmBatchedLinkKind, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind->name);
        RunPoller(c.kind, Joined(FixedOptions(), {"--corrupt", "0.04", "--seed", "11"}), c.reads);
        size_t good = 0, bad = 0;
        ExpectOnlyRightReadings(&good, &bad);
        EXPECT_GT(bad, 0u);
        EXPECT_GT(good, bad);
        ExpectStoreFollowsTheRule();
        for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++) {
            if (Telemetry_channel(id).minimum.load() == telemetryChannels[id].initialMinimum)
                continue;  // no reading yet
            double raw = fixedBytes.at(telemetryChannels[id].address);
            if (telemetryChannels[id].highAddress != TELEMETRY_NO_ADDRESS)
                raw += 256.0 * fixedBytes.at(telemetryChannels[id].highAddress);
            EXPECT_EQ(telemetryChannels[id].convert(raw), Telemetry_channel(id).minimum.load()) << id;
            EXPECT_EQ(telemetryChannels[id].convert(raw), Telemetry_channel(id).maximum.load()) << id;
        }
        if (c.kind == &ssmLinkKind) {
            std::vector<std::string> requests = LoggedRequests(rig);
            for (size_t i = 1; i < requests.size(); i++)
                EXPECT_EQ(requests[i].size(), RequestText({0x10}).size()) << requests[i];
        }
        Rig_destroy(&rig);
        ASSERT_TRUE(Rig_create(&rig));
    }
}

// Channels of one's own in the batched kind: each in its own cadence, its
// bytes high first in the same request, raw * scale + offset.
TEST_F(CheckedReplies, BatchedReadsChannelsOfOnesOwn)
{
    TelemetrySource sources[3] = {Telemetry_builtInSource(TELEMETRY_RPM)};
    sources[1] = TelemetrySource{"oil_kpa", TELEMETRY_NOT_BUILT_IN, 0x40, 2, 0.5, -10.0, 1, 1};
    sources[2] = TelemetrySource{"fuel_pct", TELEMETRY_NOT_BUILT_IN, 0x45, 1, 1.0, 0.0, 3, 3};
    Telemetry_useChannels(sources, 3);
    RunPoller(&ssmBatchedLinkKind, Joined(FixedOptions(), {"--set", "0x40=0x01", "--set", "0x41=0x2C", "--set", "0x45=77"}),
              12);
    EXPECT_EQ(Telemetry_channel(1).value.load(), (0x012C * 0.5) - 10.0);
    EXPECT_EQ(Telemetry_channel(2).value.load(), 77.0);
    EXPECT_EQ(Telemetry_channel(1).missing.load(), 0);
    // One read per cycle; the cycle count is 8 bits wide, from 1 on.
    for (size_t i = 0; i < calls.size(); i++) {
        std::vector<int32_t> asked;
        for (const EcuRequest &request : calls[i].requests)
            asked.push_back(request.address);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 0x40), 1) << "oil every cycle, read " << i;
        auto oil = std::find(asked.begin(), asked.end(), 0x40);
        ASSERT_NE(oil + 1, asked.end());
        EXPECT_EQ(oil[1], 0x41) << "both bytes together";
        uint8_t cycle = (uint8_t)(i + 1);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), 0x45), cycle % 3 == 0 ? 1 : 0) << "fuel, read " << i;
    }
    TelemetrySource builtIn[TELEMETRY_CHANNEL_COUNT];
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++)
        builtIn[id] = Telemetry_builtInSource((TelemetryChannelId)id);
    Telemetry_useChannels(builtIn, TELEMETRY_CHANNEL_COUNT);
}

}  // namespace
