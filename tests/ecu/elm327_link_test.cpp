// The ELM327 kind of ECU link against the ELM327 simulator on a
// pseudo-terminal: the start-up conversation with each kind of adapter and
// car, and every fault the adapter reports. The simulator's log is the
// oracle: its command lines show what the link sent, its "=" lines the
// values the car had at each request, which every good reading must match.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>

#include "ecu/elm327_link.h"
#include "ecu/elm327_pids.h"
#include "platform/device_names.h"
#include "telemetry/channels.h"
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
        size_t logBefore = parseLog(Harness_readFile(sim.logPath)).size();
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

    SimChild sim;
    EcuLink* link = nullptr;
    std::string printed;
    std::vector<EcuReading> lastReadings;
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
        if (printed.find("PID 33") != std::string::npos)
            EXPECT_EQ(lastReadings[TELEMETRY_BOOST].value, 1010 - 1013);
        EcuLink_close(link);
        link = nullptr;
    }
}
}  // namespace
