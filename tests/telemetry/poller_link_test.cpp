// The poller on a line that is not clean, through the real SSM client and
// serial layer against the ECU simulator on a pseudo-terminal: a reply
// that comes late, and a device that goes away and comes back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>

#include "ecu/serial_port.h"
#include "ecu/ssm_link.h"
#include "platform/device_names.h"
#include "platform/threads.h"
#include "telemetry/poller.h"
#include "telemetry/telemetry.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/rig.h"

namespace {

// The simulated ECU's fixed bytes, by address.
const std::map<int32_t, int> fixedBytes = {{0x0E, 0x46}, {0x0F, 0x50}, {0x10, 100},
                                           {0x24, 128},  {0x08, 130},  {0x12, 65}};
const std::vector<std::string> fixedReadings = {"--set", "0x0E=0x46", "--set", "0x0F=0x50", "--set", "0x10=100",
                                                "--set", "0x24=128",  "--set", "0x08=130",  "--set", "0x12=65"};

// From a stop request to the poller's end while it reconnects: one open
// and one init exchange (1000 ms wait, a read of at most 1780 ms), with a
// generous margin for a loaded machine. A guard against hangs only.
enum { RECONNECT_STOP_BOUND_MS = 1000 + 1780 + 4000 };

// Every exchange the poller made, in order; written by the poller thread
// only, read once it has ended.
struct Exchange {
    int32_t address;
    int value;
};
std::vector<Exchange> exchanges;

// The SSM link, with every exchange recorded.
int RecordingRead(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    int result = ssmLinkKind.read(link, requests, count, readings);
    for (int i = 0; i < count; i++)
        exchanges.push_back({requests[i].address, readings[i].value});
    return result;
}

const EcuLinkKind recordingKind = {"SSM (recorded)", ssmLinkKind.open, RecordingRead, ssmLinkKind.close,
                                   ssmLinkKind.release, 0, 0, "SSM"};

size_t LoggedRequests(const Rig &rig, const char *bytes = nullptr)
{
    std::istringstream lines(File_read(rig.simLog));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, 1, "?") == 0)
            continue;
        count += bytes == nullptr || line.compare(space + 1, std::string::npos, bytes) == 0;
    }
    return count;
}

size_t LoggedInits(const Rig &rig)
{
    return LoggedRequests(rig, "80 10 F0 01 BF 40");
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    for (double start = TestClock_ms(); TestClock_ms() - start < timeoutMs; TestClock_sleepMs(10))
        if (condition())
            return true;
    return condition();
}

int OpenDescriptors(void)
{
    int count = 0;
    DIR *folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    while (readdir(folder) != nullptr)
        count++;
    closedir(folder);
    return count;
}

double ProcessorSeconds(void)
{
    ChildProcess self;
    self.pid = getpid();
    return Process_cpuSeconds(&self);
}

size_t Occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class PollerLinkTest : public RigTest {
protected:
    void TearDown() override
    {
        stopPoller();
        if (pollLink != nullptr)
            EcuLink_close(pollLink);
        pollLink = nullptr;
        console.end();
        Platform_setDeviceRoot(nullptr);
        RigTest::TearDown();
    }

    // Opens the link as start-up does and starts the poller on it, with
    // standard output captured.
    void startPoller(const std::vector<std::string> &simulator)
    {
        ASSERT_TRUE(Rig_startSimulator(&rig, simulator));
        Platform_setDeviceRoot(rig.devices.c_str());
        console.begin();
        descriptorsBefore = OpenDescriptors();
        EcuLink *link = EcuLink_open(&recordingKind, ECU_DEFAULT_DEVICE_PATH, 1);
        ASSERT_NE(link, nullptr);
        Telemetry_reset();
        rpmHigh = 0.0;
        exchanges.clear();
        exchanges.reserve(4096);
        Poller_setLink(link, ECU_DEFAULT_DEVICE_PATH);
        pollAbandon.store(0);
        ASSERT_EQ(Platform_beginThread(pollThread, 0, nullptr), 1);
        polling = true;
    }

    // Asks the poller to stop as shutdown does; true when it ended in time.
    bool stopPoller(int boundMs = RECONNECT_STOP_BOUND_MS)
    {
        if (!polling)
            return true;
        polling = false;
        pollRunning.store(0);
        pollAbandon.store(1);
        return Platform_waitThreadsEnded(boundMs) == 1;
    }

    std::string stopCapture()
    {
        return console.end();
    }

    bool polling = false;
    CapturedStdout console;  // the poller's console lines; failures stay visible
    int descriptorsBefore = -1;
};

// One reply 150 ms late spoils at most its own exchange and the next; from
// then on every reading is right again, and so is the store.
TEST_F(PollerLinkTest, LateReplySpoilsAtMostTwoExchanges)
{
    const size_t lateRead = 6;
    std::vector<std::string> simulator = fixedReadings;
    simulator.insert(simulator.end(), {"--late-once", std::to_string(lateRead) + ":150"});
    startPoller(simulator);
    ASSERT_FALSE(HasFatalFailure());
    bool enough = WaitFor([&] { return LoggedRequests(rig) >= 1 + 24; }, 20000);
    ASSERT_TRUE(stopPoller());
    ASSERT_TRUE(enough) << File_read(rig.simLog);

    std::string wrong;
    for (size_t i = 0; i < exchanges.size(); i++)
        if (exchanges[i].value != fixedBytes.at(exchanges[i].address))
            wrong += " " + std::to_string(i + 1) + " (address " + std::to_string(exchanges[i].address) + " read " +
                     std::to_string(exchanges[i].value) + ")";
    for (size_t i = 0; i < exchanges.size(); i++) {
        if (i + 1 == lateRead || i + 1 == lateRead + 1)
            continue;
        EXPECT_EQ(exchanges[i].value, fixedBytes.at(exchanges[i].address))
            << "exchange " << i + 1 << " at address " << exchanges[i].address << "; wrong exchanges:" << wrong;
    }
    EXPECT_EQ(Telemetry.channel[TELEMETRY_RPM].value.load(), 4500.0);
    EXPECT_EQ(Telemetry.channel[TELEMETRY_SPEED].value.load(), 100.0);
    EXPECT_EQ(Telemetry.channel[TELEMETRY_BOOST].value.load(), 0.0);
}

// The device goes and comes back twenty times: one report per loss, a new
// init exchange each time, and no descriptor left behind by any of them.
TEST_F(PollerLinkTest, TwentyLossesAndReturnsLeaveNoDescriptorBehind)
{
    std::vector<std::string> simulator = fixedReadings;
    simulator.insert(simulator.end(), {"--hangup-after", "4", "--return-after", "200"});
    startPoller(simulator);
    ASSERT_FALSE(HasFatalFailure());
    // The 21st init exchange is the 20th return; a read after it shows the
    // poller at work on the line again.
    bool back = WaitFor([&] { return LoggedInits(rig) >= 21 && LoggedRequests(rig) >= 21 + 1 + 20 * 3; }, 150000);
    ASSERT_TRUE(stopPoller());
    ASSERT_TRUE(back) << "inits seen: " << LoggedInits(rig);
    if (pollLink != nullptr)
        EcuLink_close(pollLink);
    pollLink = nullptr;
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);

    // Every open says so, and sends its init request; every line but the
    // last was lost once.
    std::string out = stopCapture();
    TestClock_sleepMs(100);  // the simulator logs what it was sent last
    size_t inits = LoggedInits(rig);
    size_t losses = Occurrences(out, "ERROR: Lost the SSM Device, reconnecting\n");
    EXPECT_EQ(Occurrences(out, "SSM_open()\n"), inits);
    EXPECT_GE(losses, 20u);
    EXPECT_TRUE(losses == inits || losses + 1 == inits) << losses << " losses, " << inits << " opens";
}

// While the device is away: every reading is 0, the poller does not spin,
// and a stop during the attempt that finds the device again ends it within
// one open and one init exchange.
TEST_F(PollerLinkTest, WaitsQuietlyWhileAwayAndStopsDuringAnAttempt)
{
    std::vector<std::string> simulator = fixedReadings;
    simulator.insert(simulator.end(), {"--hangup-after", "3", "--return-after", "4000"});
    startPoller(simulator);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return LoggedRequests(rig) >= 3; }, 10000));
    TestClock_sleepMs(500);  // the loss is found at the next exchange

    // The lost line shows as every channel missing; no value is made up
    // for it (the temperatures, never read, keep the store's start value).
    for (int id = 0; id < TELEMETRY_CHANNEL_COUNT; id++)
        EXPECT_EQ(Telemetry.channel[id].missing.load(), 1) << id;
    EXPECT_EQ(Telemetry.channel[TELEMETRY_COOLANT].value.load(), 0.0);
    EXPECT_EQ(Telemetry.channel[TELEMETRY_INTAKE_AIR].value.load(), 0.0);

    double before = ProcessorSeconds();
    double start = TestClock_ms();
    TestClock_sleepMs(2000);
    double used = ProcessorSeconds() - before;
    double seconds = (TestClock_ms() - start) / 1000.0;
    ASSERT_GE(before, 0.0);
    EXPECT_LT(used / seconds, 0.1) << "processor seconds per second while the device is away";

    ASSERT_TRUE(WaitFor([&] { return LoggedInits(rig) >= 2; }, 10000)) << "the device's return was not found";
    EXPECT_TRUE(stopPoller(RECONNECT_STOP_BOUND_MS)) << "still reconnecting " << RECONNECT_STOP_BOUND_MS << " ms later";
    std::string out = stopCapture();
    EXPECT_EQ(Occurrences(out, "ERROR: Lost the SSM Device, reconnecting\n"), 1u) << out;
}

}  // namespace
