// The poller through the real SSM client and serial layer, against the ECU
// simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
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

class PollerOnSimulator : public RigTest {};

TEST_F(PollerOnSimulator, StoresConvertedValuesInTheCadenceOrder)
{
    // 4500 rpm, 100 km/h, boost byte 200.
    ASSERT_TRUE(Rig_startSimulator(&rig, {"--set", "0x0E=0x46", "--set", "0x0F=0x50", "--set", "0x10=100",
                                          "--set", "0x24=200"}));
    Platform_setDeviceRoot(rig.devices.c_str());
    testing::internal::CaptureStdout();
    EcuLink *link = EcuLink_open(&ssmLinkKind, ECU_DEFAULT_DEVICE_PATH, 1);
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
    // Each exchange waits 75 ms after its request before it reads, so
    // requests are at least 75 ms apart when sent. The simulator stamps them
    // when it gets to run, which on a loaded machine can be late by some
    // milliseconds: a late stamp shortens one gap and lengthens the next.
    // Hence each gap with an allowance for that, and the whole span of six
    // gaps, where only the first stamp's lateness counts, nearly exact.
    const double schedulingAllowanceMs = 60.0;
    for (int i = 2; i <= 7; i++)
        EXPECT_GE(requests[i].ms - requests[i - 1].ms, 75.0 - schedulingAllowanceMs) << "request " << i;
    EXPECT_GE(requests[7].ms - requests[1].ms, 6 * 75.0 - schedulingAllowanceMs);
}

}  // namespace
