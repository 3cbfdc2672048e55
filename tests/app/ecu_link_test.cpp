// The program's ECU link at its two ends: opened by start-up with nothing
// stale left on the line, and closed by shutdown only once the poller has
// stopped, without the rest of its cycle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/display.h"
#include "app/program.h"
#include "app/startup.h"
#include "ecu/serial_port.h"
#include "ecu/ssm_link.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "telemetry/poller.h"
#include "tests/platform/serial_test_support.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct EcuLinkTest : ::testing::Test {
    TestPty pty;
    SerialPort builtIn = ecuPort;

    void SetUp() override { ASSERT_EQ(TestPty_open(&pty), 1); }
    void TearDown() override
    {
        TestPty_close(&pty);
        ecuPort = builtIn;
    }
};

// The ECU answers the init request with more than the 128 bytes its one
// read takes; the first read after start-up must not find the rest.
TEST_F(EcuLinkTest, StartUpLeavesNothingOfTheInitAnswerOnTheLine)
{
    std::thread ecu([this] {
        Bytes request = TestPty_receive(&pty, 6, 3000);
        Bytes answer(160, 0x5A);
        TestPty_send(&pty, request);
        TestPty_send(&pty, answer);
    });
    CapturedStream out;
    ASSERT_EQ(CapturedStream_begin(&out, 1), 1);
    EcuLink *link = Startup_openEcuLink();
    CapturedStream_end(&out);
    ecu.join();
    ASSERT_NE(link, nullptr);

    uint8_t left[64];
    EXPECT_EQ(Serial_read(SsmLink_port(link), left, sizeof left), 0)
        << "bytes of the init answer wait for the first read";
    EcuLink_close(link);
}

// An ECU exchange as the poller makes it, slowed down so that shutdown
// comes in the middle of one: it sends its request byte at the end, when
// the link must still be open.
enum { EXCHANGE_MS = 500 };

std::atomic<int> exchangesBegun{0};
std::atomic<int> exchangesOnClosedLink{0};
std::atomic<int> exchangesBegunAfterShutdown{0};
std::atomic<int> shutdownBegun{0};

int SlowEcu_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    (void)link;
    for (int i = 0; i < count; i++) {
        if (shutdownBegun.load() != 0)
            exchangesBegunAfterShutdown++;
        exchangesBegun++;
        Platform_sleep(EXCHANGE_MS);
        uint8_t request = (uint8_t)requests[i].address;
        if (Serial_write(&ecuPort, &request, 1) != 1)
            exchangesOnClosedLink++;
        readings[i] = EcuReading{1, 0};
    }
    return ECU_READ_DONE;
}

// The slow ECU's link is the test's port; closing the link closes it.
EcuLink slowLink;

EcuLink *SlowEcu_open(const char *devicePath, int reportFailure)
{
    (void)devicePath;
    (void)reportFailure;
    return &slowLink;
}

void SlowEcu_close(EcuLink *link)
{
    (void)link;
    Serial_close(&ecuPort);
}

const EcuLinkKind slowKind = {"slow", SlowEcu_open, SlowEcu_read, SlowEcu_close, SlowEcu_close, 0, 0, "SSM"};

TEST_F(EcuLinkTest, ShutdownLetsTheExchangeUnderWayEndOnAnOpenLinkAndStartsNoOther)
{
    // Shutdown also closes the window; an off-screen one needs no X server.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Display_createWindow();
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    Poller_setLink(EcuLink_open(&slowKind, ECU_DEFAULT_DEVICE_PATH, 1), ECU_DEFAULT_DEVICE_PATH);
    pollAbandon.store(0);
    ASSERT_EQ(Platform_beginThread(pollThread, 0, nullptr), 1);
    for (int waited = 0; exchangesBegun.load() == 0 && waited < 5000; waited += 5)
        Platform_sleep(5);
    ASSERT_EQ(exchangesBegun.load(), 1);

    shutdownBegun.store(1);
    Program_end();
    EXPECT_EQ(exchangesOnClosedLink.load(), 0) << "the link was closed under the poller";
    EXPECT_EQ(exchangesBegunAfterShutdown.load(), 0) << "shutdown let the poller go on with its cycle";
    EXPECT_EQ(pollLink, nullptr) << "the end closes the link the poller held";
    pollAbandon.store(0);
}

}  // namespace
