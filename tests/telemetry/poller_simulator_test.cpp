// The poller through the real SSM client and serial layer, against the ECU
// simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "ecu/serial_port.h"
#include "ecu/ssm_link.h"
#include "platform/device_names.h"
#include "platform/threads.h"
#include "telemetry/poller.h"
#include "telemetry/telemetry.h"
#include "tests/support/rig.h"

namespace {

struct LoggedRequest {
    double ms;
    std::string bytes;
};

std::vector<LoggedRequest> ParseLog(const std::string &log)
{
    std::vector<LoggedRequest> requests;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, 1, "?") == 0)
            continue;
        requests.push_back({atof(line.c_str()), line.substr(space + 1)});
    }
    return requests;
}

std::string ReadRequest(int address)
{
    char text[64];
    unsigned sum = 0x80 + 0x10 + 0xF0 + 0x05 + 0xA8 + address;
    snprintf(text, sizeof text, "80 10 F0 05 A8 00 00 00 %02X %02X", address, sum & 0xFF);
    return text;
}

// The SSM kind with each read timed on the poller's side, by the clock of
// the thread that makes it: a measure that a loaded machine can only
// lengthen, never shorten.
struct TimedRead {
    double beganMs;
    double tookMs;
    int count;
};
std::mutex timedReadsLock;
std::vector<TimedRead> timedReads;

int TimedSsm_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    double began = TestClock_ms();
    int result = ssmLinkKind.read(link, requests, count, readings);
    std::lock_guard<std::mutex> held(timedReadsLock);
    timedReads.push_back({began, TestClock_ms() - began, count});
    return result;
}

const EcuLinkKind timedSsmKind = {"timed SSM", ssmLinkKind.open, TimedSsm_read, ssmLinkKind.close,
                                  ssmLinkKind.release, 0, 0, "SSM"};

class PollerOnSimulator : public RigTest {};

TEST_F(PollerOnSimulator, StoresConvertedValuesInTheCadenceOrder)
{
    // 4500 rpm, 100 km/h, boost byte 200.
    ASSERT_TRUE(Rig_startSimulator(&rig, {"--set", "0x0E=0x46", "--set", "0x0F=0x50", "--set", "0x10=100",
                                          "--set", "0x24=200"}));
    Platform_setDeviceRoot(rig.devices.c_str());
    timedReads.clear();
    testing::internal::CaptureStdout();
    EcuLink *link = EcuLink_open(&timedSsmKind, ECU_DEFAULT_DEVICE_PATH, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(link, nullptr);

    Telemetry_reset();
    Poller_setLink(link, ECU_DEFAULT_DEVICE_PATH);
    ASSERT_EQ(Platform_beginThread(pollThread, 0, nullptr), 1);
    // Cycles 1 and 2 make 3 + 4 requests after the init request.
    bool enough = false;
    for (int waited = 0; waited < 10000 && !enough; waited += 50) {
        enough = ParseLog(File_read(rig.simLog)).size() >= 1 + 7;
        TestClock_sleepMs(50);
    }
    pollRunning.store(0);
    ASSERT_EQ(Platform_waitThreadsEnded(10000), 1);
    EcuLink_close(link);
    pollLink = nullptr;
    ASSERT_TRUE(enough) << File_read(rig.simLog);

    EXPECT_EQ(Telemetry.channel[TELEMETRY_RPM].value.load(), 4500.0);
    // Cycle 1's low byte alone is no engine speed: 4500 is the only one.
    EXPECT_EQ(Telemetry.channel[TELEMETRY_RPM].minimum.load(), 4500.0);
    EXPECT_EQ(Telemetry.channel[TELEMETRY_SPEED].value.load(), 100.0);
    EXPECT_EQ(Telemetry.channel[TELEMETRY_BOOST].value.load(), (200 - 128.0) * 37.0 * 0.00028011204481792715);

    std::vector<LoggedRequest> requests = ParseLog(File_read(rig.simLog));
    const int cadence[] = {0x0F, 0x10, 0x24, 0x0E, 0x0F, 0x10, 0x24};
    ASSERT_GE(requests.size(), 8u);
    EXPECT_EQ(requests[0].bytes, "80 10 F0 01 BF 40");
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(requests[1 + i].bytes, ReadRequest(cadence[i])) << "request " << i + 1;
    // Each exchange waits 75 ms after sending its request before it reads:
    // timed where the requests are sent, each read of n requests takes at
    // least n times 75 ms, and the next begins only after it. (The
    // simulator's stamps would not do: it stamps a request when it gets to
    // run, and one late stamp makes the next gap short.)
    std::lock_guard<std::mutex> held(timedReadsLock);
    ASSERT_GE(timedReads.size(), 7u);
    for (size_t i = 0; i < timedReads.size(); i++) {
        EXPECT_GE(timedReads[i].tookMs, timedReads[i].count * 75.0) << "read " << i + 1;
        if (i > 0) {
            EXPECT_GE(timedReads[i].beganMs - timedReads[i - 1].beganMs, timedReads[i - 1].count * 75.0)
                << "read " << i + 1;
        }
    }
}

}  // namespace
