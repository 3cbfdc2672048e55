// The ELM327 kind of ECU link against the ELM327 simulator on a
// pseudo-terminal: the start-up conversation with each kind of adapter and
// car, every fault the adapter reports, and PIDs of the caller's own. The simulator's log is the
// oracle: its command lines show what the link sent, its "=" lines the
// values the car had at each request, which every good reading must match.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "ecu/elm327_link.h"
#include "ecu/elm327_pids.h"
#include "platform/device_names.h"
#include "telemetry/channels.h"
#include "tests/support/test_clock.h"
#include "tests/tools/sim_harness.h"

namespace {

// Quick answers, so that a test waits only where it means to.
const std::vector<std::string> QUICK = {"--reset-delay", "0", "--search-delay", "0", "--answer-delay", "0"};

// Known values: 1726 rpm, 50 km/h, manifold 101 kPa against 101 kPa outside
// (no boost), coolant 83 C, intake air 28 C.
const std::vector<std::string> FIXED_PIDS = {"--pid", "0C=1AF8", "--pid", "0D=32", "--pid", "0B=65",
                                             "--pid", "05=7B",   "--pid", "0F=44", "--pid", "33=65"};

std::vector<std::string> join(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The simulator's log: the command lines, and after each OBD request the
// car's values for it.
struct LogLine {
    double ms;
    std::string command;               // empty for an answer line
    std::map<int, std::vector<int>> values;  // PID -> its data bytes, for an answer line
};

std::vector<LogLine> parseLog(const std::string& text)
{
    std::vector<LogLine> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        LogLine entry{atof(line.c_str()), "", {}};
        std::string rest = line.substr(space + 1);
        if (rest.compare(0, 2, "= ") != 0) {
            entry.command = rest;
            lines.push_back(entry);
            continue;
        }
        std::istringstream bytes(rest.substr(2));
        std::vector<int> message;
        std::string hex;
        while (bytes >> hex)
            message.push_back((int)strtol(hex.c_str(), nullptr, 16));
        // 41, then each PID and its bytes, as the link reads them.
        for (size_t at = 1; at < message.size();) {
            int pid = message[at++];
            int length = pid % 0x20 == 0 ? 4 : pid == 0x0C ? 2 : 1;
            for (int i = 0; i < length && at < message.size(); i++)
                entry.values[pid].push_back(message[at++]);
        }
        lines.push_back(entry);
    }
    return lines;
}

std::vector<std::string> commandsOf(const std::vector<LogLine>& log)
{
    std::vector<std::string> commands;
    for (const LogLine& line : log)
        if (!line.command.empty())
            commands.push_back(line.command);
    return commands;
}

std::string joined(const std::vector<std::string>& commands)
{
    std::string text;
    for (const std::string& command : commands)
        text += (text.empty() ? "" : " ") + command;
    return text;
}

bool isObdRequest(const std::string& command)
{
    return command.compare(0, 2, "01") == 0;
}

const int CHANNELS[] = {TELEMETRY_RPM, TELEMETRY_SPEED, TELEMETRY_BOOST, TELEMETRY_COOLANT, TELEMETRY_INTAKE_AIR};

// The reading a channel must have, in thousandths of its unit, from the
// car's values (J1979's formulas, written out here on their own).
int expectedReading(int channel, const std::map<int, std::vector<int>>& car, int baroKpa)
{
    switch (channel) {
    case TELEMETRY_RPM: return (car.at(0x0C)[0] * 256 + car.at(0x0C)[1]) * 250;
    case TELEMETRY_SPEED: return car.at(0x0D)[0] * 1000;
    case TELEMETRY_BOOST: return (car.at(0x0B)[0] - baroKpa) * 10;
    case TELEMETRY_COOLANT: return (car.at(0x05)[0] - 40) * 1000;
    default: return (car.at(0x0F)[0] - 40) * 1000;
    }
}

class Elm327LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimChild_prepare(&sim);
        sim.program = ELM327_SIM_PATH;
        // A COM name under a device folder of its own: the port record
        // keeps short paths only.
        sim.linkPath = sim.directory + "/COM2";
        Platform_setDeviceRoot(sim.directory.c_str());
    }

    void TearDown() override
    {
        if (link != nullptr)
            EcuLink_release(link);
        SimChild_cleanUp(&sim);
        Platform_setDeviceRoot("/dev");
    }

    void startSimulator(const std::vector<std::string>& args) { ASSERT_EQ(SimChild_start(&sim, args), ""); }

    // Opens the link, keeping what it printed.
    void open()
    {
        testing::internal::CaptureStdout();
        link = EcuLink_open(&elm327LinkKind, ECU_DEFAULT_DEVICE_PATH, 1);
        printed += testing::internal::GetCapturedStdout();
        ASSERT_NE(link, nullptr) << printed;
    }

    // One read of the five channels; checks every good reading against the
    // car's values at the requests the read made. Returns how many were good.
    int readAndCheck(int* result = nullptr)
    {
        std::vector<LogLine> before = parseLog(Harness_readFile(sim.logPath));
        size_t logBefore = before.size();
        obdBefore = obdCount(before);
        EcuRequest requests[TELEMETRY_CHANNEL_COUNT];
        EcuReading readings[TELEMETRY_CHANNEL_COUNT];
        for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++)
            requests[i] = EcuRequest{CHANNELS[i], 0};
        testing::internal::CaptureStdout();
        int readResult = EcuLink_read(link, requests, TELEMETRY_CHANNEL_COUNT, readings);
        printed += testing::internal::GetCapturedStdout();
        if (result != nullptr)
            *result = readResult;
        std::vector<LogLine> log = parseLog(Harness_readFile(sim.logPath));
        obdAfter = obdCount(log);
        // The car's values at this read's requests, and its outside pressure
        // as last read by anyone.
        std::map<int, std::vector<int>> car;
        for (size_t i = 0; i < log.size(); i++) {
            for (const auto& value : log[i].values) {
                if (i >= logBefore || value.first == ELM327_PID_BARO)
                    car[value.first] = value.second;
            }
        }
        int good = 0;
        for (int i = 0; i < TELEMETRY_CHANNEL_COUNT; i++) {
            if (!readings[i].good)
                continue;
            good++;
            int pid = Elm327Pids_forChannel(CHANNELS[i]);
            if (car.count(pid) == 0) {
                ADD_FAILURE() << "a good reading of PID " << pid << " the car was not asked for";
                continue;
            }
            int baroKpa = car.count(ELM327_PID_BARO) ? car[ELM327_PID_BARO][0] : 0;
            if (CHANNELS[i] == TELEMETRY_BOOST && baroKpa == 0)
                continue;  // taken against the standard pressure: checked where the car lacks 0x33
            EXPECT_EQ(readings[i].value, expectedReading(CHANNELS[i], car, baroKpa)) << "channel " << CHANNELS[i];
        }
        lastReadings.assign(readings, readings + TELEMETRY_CHANNEL_COUNT);
        return good;
    }

    std::vector<LogLine> log() { return parseLog(Harness_readFile(sim.logPath)); }

    static int obdCount(const std::vector<LogLine>& log)
    {
        int count = 0;
        for (const LogLine& line : log)
            count += isObdRequest(line.command);
        return count;
    }

    SimChild sim;
    EcuLink* link = nullptr;
    std::string printed;
    std::vector<EcuReading> lastReadings;
    int obdBefore = 0;  // OBD requests in the log before and after the latest read
    int obdAfter = 0;
};

// The start-up conversation with each kind of adapter and car: the
// commands in order, the protocol line, the requests it then polls with.
struct StartUpCase {
    const char* personality;
    std::vector<std::string> extra;
    // The log's command lines after the set-up, opening and one read; 0120
    // only where 0100 says the car has PIDs above 0x20.
    const char* commands;
    const char* printed;   // the protocol line, and the PIDs the car lacks
    int goodReadings;      // of the five channels
};

TEST_F(Elm327LinkTest, StartUpConversationWithEachAdapterAndCar)
{
    const std::string setUp = "ATZ ATE0 ATL0 ATS0 ATH0 ATSP0 0100";
    const StartUpCase cases[] = {
        {"can", {}, "0120 ATDPN ATI 0133 010C0D0B050F1",
         "ELM327 v1.5 at 38400 baud, protocol A6 (ISO 15765-4 CAN 11/500)\n", 5},
        {"can", {"--no-pid", "0F", "--no-pid", "33"}, "ATDPN ATI 010C0D0B051",
         "ELM327 v1.5 at 38400 baud, protocol A6 (ISO 15765-4 CAN 11/500)\n"
         "The car does not report its intake air temperature (PID 0F): no readings for it\n"
         "The car does not report its barometric pressure (PID 33): boost taken against 101.3 kPa\n",
         4},
        {"kline", {}, "0120 ATDPN ATI 0133 010C1 010D1 010B1 01051 010F1",
         "ELM327 v1.5 at 38400 baud, protocol A3 (ISO 9141-2)\n", 5},
        {"clone", {}, "0120 ATDPN ATI 0133 010C0D0B050F1 010C1 010D1 010B1 01051 010F1",
         "ELM327 v2.1 at 38400 baud, protocol not told by the adapter\n", 5},
    };
    for (const StartUpCase& c : cases) {
        SCOPED_TRACE(c.personality);
        SimChild_stop(&sim, SIGTERM);
        startSimulator(join(join({"--personality", c.personality}, QUICK), join(FIXED_PIDS, c.extra)));
        printed.clear();
        open();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(readAndCheck(), c.goodReadings);
        EXPECT_EQ(joined(commandsOf(log())), setUp + " " + c.commands);
        EXPECT_EQ(printed, c.printed);
        // Boost against 101.3 kPa where the car does not tell its own: 101 kPa inside.
        if (printed.find("PID 33") != std::string::npos) {
            EXPECT_EQ(lastReadings[TELEMETRY_BOOST].value, 1010 - 1013);
        }
        EcuLink_close(link);
        link = nullptr;
    }
}
// What a fault on one request must lead to, besides no wrong reading.
enum Recovery {
    READINGS,    // the read of that request has faultedGood good readings; nothing printed
    RETRY,       // the line printed; the car asked again (0100) about 5 s later
    SET_UP,      // the set-up commands again after the request
    LOST,        // the read says the device is lost
};

struct FaultCase {
    const char* personality;
    std::vector<std::string> args;
    Recovery recovery;
    const char* printed;
    int faultedGood;  // READINGS: good readings of the read the fault hit
};

// The drive model gives changing values; the start-up makes OBD requests 1
// to 3 (0100, 0120, 0133). On the CAN car each read makes one request from
// 4 on, so the fault hits the second read; on the K-line car the first
// read makes five, and the fault hits its second, road speed.
const int FAULTED_REQUEST = 5;

TEST_F(Elm327LinkTest, EachFaultGivesNoWrongReadingAndRecovers)
{
    const char* silent = "ERROR: The car does not answer (%s), retrying\n";
    auto silentLine = [silent](const char* said) {
        char line[128];
        snprintf(line, sizeof line, silent, said);
        return std::string(line);
    };
    // The car found again prints its protocol line anew.
    const std::string found = "ELM327 v1.5 at 38400 baud, protocol A6 (ISO 15765-4 CAN 11/500)\n";
    const std::string canError = silentLine("CAN ERROR") + found, busInit = silentLine("BUS INIT: ...ERROR") + found;
    const std::string busInitKline =
        silentLine("BUS INIT: ...ERROR") + "ELM327 v1.5 at 38400 baud, protocol A3 (ISO 9141-2)\n";
    const FaultCase cases[] = {
        {"can", {"--fault", "no-data@5"}, READINGS, "", 0},
        {"can", {"--fault", "stopped@5"}, READINGS, "", 0},
        {"can", {"--fault", "buffer-full@5"}, READINGS, "", 0},
        {"can", {"--fault", "data-error@5"}, READINGS, "", 0},
        {"can", {"--fault", "rx-error@5"}, READINGS, "", 0},
        {"can", {"--fault", "junk@5"}, READINGS, "", 0},
        {"can", {"--fault", "nul@5"}, READINGS, "", TELEMETRY_CHANNEL_COUNT},
        {"kline", {"--fault", "data-error@5"}, READINGS, "", TELEMETRY_CHANNEL_COUNT - 1},
        {"kline", {"--fault", "junk@5"}, READINGS, "", TELEMETRY_CHANNEL_COUNT - 1},
        {"can", {"--fault", "can-error@5"}, RETRY, canError.c_str(), -1},
        {"can", {"--fault", "bus-init@5"}, RETRY, busInit.c_str(), -1},
        {"kline", {"--fault", "bus-init@5"}, RETRY, busInitKline.c_str(), -1},
        {"can", {"--reset-after", "5"}, SET_UP, found.c_str(), -1},
        // ATZ to 0133 are 11 command lines, the first read the 12th.
        {"can", {"--hangup-after", "12"}, LOST, "", -1},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.personality) + " " + c.args[0] + " " + c.args[1]);
        SimChild_stop(&sim, SIGTERM);
        startSimulator(join(join({"--personality", c.personality, "--seed", "7"}, QUICK), c.args));
        if (link != nullptr)
            EcuLink_release(link);
        link = nullptr;
        open();
        if (HasFatalFailure())
            return;
        printed.clear();
        int wholeReadsAfterFault = 0, faultedReadGood = -1, result = ECU_READ_DONE;
        double deadline = TestClock_ms() + 60000;
        while (wholeReadsAfterFault < 3 && result == ECU_READ_DONE && TestClock_ms() < deadline) {
            int good = readAndCheck(&result);
            if (obdBefore < FAULTED_REQUEST && obdAfter >= FAULTED_REQUEST)
                faultedReadGood = good;
            else if (obdBefore >= FAULTED_REQUEST)
                wholeReadsAfterFault = good == TELEMETRY_CHANNEL_COUNT ? wholeReadsAfterFault + 1 : 0;
        }
        std::vector<LogLine> lines = log();
        if (c.recovery == LOST) {
            EXPECT_EQ(result, ECU_READ_DEVICE_LOST);
            continue;
        }
        EXPECT_EQ(result, ECU_READ_DONE);
        EXPECT_EQ(wholeReadsAfterFault, 3) << "readings not right again afterwards";
        EXPECT_EQ(printed, c.printed);
        if (c.recovery == READINGS) {
            EXPECT_EQ(faultedReadGood, c.faultedGood);
        }
        // The commands after the faulted request, and when the first came.
        std::vector<std::string> after;
        double faultMs = 0, nextMs = 0;
        int obd = 0;
        for (const LogLine& line : lines) {
            if (line.command.empty())
                continue;
            if (obd >= FAULTED_REQUEST) {
                if (after.empty())
                    nextMs = line.ms;
                after.push_back(line.command);
            }
            if (isObdRequest(line.command) && ++obd == FAULTED_REQUEST)
                faultMs = line.ms;
        }
        ASSERT_FALSE(after.empty());
        if (c.recovery == RETRY) {
            EXPECT_EQ(after[0], "0100");
            EXPECT_GE(nextMs - faultMs, 4500.0) << "the car asked again too soon";
        }
        if (c.recovery == SET_UP) {
            std::vector<std::string> setUp(after.begin(), after.begin() + std::min<size_t>(after.size(), 7));
            EXPECT_EQ(joined(setUp), "ATZ ATE0 ATL0 ATS0 ATH0 ATSP0 0100");
        }
    }
}

// Ignition off at start-up: the link opens on the adapter, says once that
// the car does not answer, asks again about every 5 s, and reads once the
// ignition is on.
TEST_F(Elm327LinkTest, IgnitionOffThenOn)
{
    startSimulator(join({"--personality", "can", "--ignition-off", "signal"}, QUICK));
    open();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(printed, "ERROR: The car does not answer (UNABLE TO CONNECT), retrying\n");
    // Two more attempts while the ignition is off, with no readings.
    double deadline = TestClock_ms() + 30000;
    std::vector<double> searches;
    while (searches.size() < 3 && TestClock_ms() < deadline) {
        EXPECT_EQ(readAndCheck(), 0);
        searches.clear();
        for (const LogLine& line : log())
            if (line.command == "0100")
                searches.push_back(line.ms);
    }
    ASSERT_EQ(searches.size(), 3u);
    for (size_t i = 1; i < searches.size(); i++)
        EXPECT_GE(searches[i] - searches[i - 1], 4500.0) << "asked again too soon";
    EXPECT_EQ(printed.find("ERROR"), printed.rfind("ERROR")) << "reported more than once:\n" << printed;

    ASSERT_EQ(kill(sim.pid, SIGUSR1), 0);
    int good = 0;
    deadline = TestClock_ms() + 30000;
    while (good < TELEMETRY_CHANNEL_COUNT && TestClock_ms() < deadline)
        good = readAndCheck();
    EXPECT_EQ(good, TELEMETRY_CHANNEL_COUNT);
    EXPECT_NE(printed.find("protocol A6"), std::string::npos) << printed;
}

// PIDs of the caller's own beside a built-in channel: the value is the
// number of the PID's first byteCount data bytes; PIDs of known length go
// together on a CAN car, one the link has no length for (A6, the odometer)
// alone; the bitmaps are followed as far as the car chains them; a PID the
// car lacks (5C) is reported once and never read.
struct OwnPidCase {
    const char* personality;
    const char* commands;  // after the set-up and 0100
    const char* found;     // the protocol line
};

TEST_F(Elm327LinkTest, OwnPidsReadTheirDataBytes)
{
    const OwnPidCase cases[] = {
        {"can", "0120 0140 0160 0180 01A0 ATDPN ATI 0133 010C10111 01A61 010C10111 01A61",
         "ELM327 v1.5 at 38400 baud, protocol A6 (ISO 15765-4 CAN 11/500)\n"},
        {"kline", "0120 0140 0160 0180 01A0 ATDPN ATI 0133 010C1 01101 01111 01A61 010C1 01101 01111 01A61",
         "ELM327 v1.5 at 38400 baud, protocol A3 (ISO 9141-2)\n"},
    };
    // Air flow 0BB8 (3000), throttle 80 (128), the odometer's first two of
    // four bytes 1234 (4660); engine speed 1726 rpm.
    const std::vector<std::string> ownPids = {"--pid", "10=0BB8", "--pid", "11=80", "--pid", "A6=1234ABCD"};
    EcuRequest requests[5] = {{TELEMETRY_RPM, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
    const int pids[] = {0x10, 0x11, 0x5C, 0xA6}, byteCounts[] = {2, 1, 1, 2};
    for (int i = 0; i < 4; i++) {
        requests[1 + i].obdPid = pids[i];
        requests[1 + i].byteCount = byteCounts[i];
    }
    const EcuReading expected[5] = {{1, 1726000}, {1, 3000}, {1, 128}, {0, 0}, {1, 4660}};
    for (const OwnPidCase& c : cases) {
        SCOPED_TRACE(c.personality);
        SimChild_stop(&sim, SIGTERM);
        startSimulator(join(join({"--personality", c.personality}, QUICK), join(FIXED_PIDS, ownPids)));
        printed.clear();
        open();
        if (HasFatalFailure())
            return;
        for (int read = 0; read < 2; read++) {
            EcuReading readings[5];
            testing::internal::CaptureStdout();
            EXPECT_EQ(EcuLink_read(link, requests, 5, readings), ECU_READ_DONE);
            printed += testing::internal::GetCapturedStdout();
            for (int i = 0; i < 5; i++) {
                EXPECT_EQ(readings[i].good, expected[i].good) << "request " << i;
                EXPECT_EQ(readings[i].value, expected[i].value) << "request " << i;
            }
        }
        EXPECT_EQ(joined(commandsOf(log())), "ATZ ATE0 ATL0 ATS0 ATH0 ATSP0 0100 " + std::string(c.commands));
        EXPECT_EQ(printed,
                  std::string(c.found) + "The car does not report PID 5C: no readings for the channel read from it\n");
        EcuLink_close(link);
        link = nullptr;
    }
}
}  // namespace
