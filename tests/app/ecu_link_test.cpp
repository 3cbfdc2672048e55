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
    SsmHandle handle = Startup_openEcuLink();
    CapturedStream_end(&out);
    ecu.join();
    ASSERT_NE(handle, nullptr);

    uint8_t left[64];
    EXPECT_EQ(Serial_read(&ecuPort, left, sizeof left), 0) << "bytes of the init answer wait for the first read";
    SSM_close(handle);
}

// An ECU exchange as the poller makes it, slowed down so that shutdown
// comes in the middle of one: it sends its request byte at the end, when
// the link must still be open.
enum { EXCHANGE_MS = 500 };

std::atomic<int> exchangesBegun{0};
std::atomic<int> exchangesOnClosedLink{0};
std::atomic<int> exchangesBegunAfterShutdown{0};
std::atomic<int> shutdownBegun{0};

int SlowEcu_read(SsmHandle handle, int32_t address, int *value)
{
    (void)handle;
    if (shutdownBegun.load() != 0)
        exchangesBegunAfterShutdown++;
    exchangesBegun++;
    Platform_sleep(EXCHANGE_MS);
    uint8_t request = (uint8_t)address;
    if (Serial_write(&ecuPort, &request, 1) != 1)
        exchangesOnClosedLink++;
    *value = 0;
    return SSM_EXCHANGE_DONE;
}

TEST_F(EcuLinkTest, ShutdownLetsTheExchangeUnderWayEndOnAnOpenLinkAndStartsNoOther)
{
    // Shutdown also closes the window; an off-screen one needs no X server.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Display_createWindow();
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    pollHandle = malloc(4);  // the connection shutdown closes
    PollExchangeFunction programExchange = pollExchange;
    pollExchange = SlowEcu_read;
    pollAbandon.store(0);
    ASSERT_EQ(Platform_beginThread(pollThread, 0, nullptr), 1);
    for (int waited = 0; exchangesBegun.load() == 0 && waited < 5000; waited += 5)
        Platform_sleep(5);
    ASSERT_EQ(exchangesBegun.load(), 1);

    shutdownBegun.store(1);
    Program_end();
    EXPECT_EQ(exchangesOnClosedLink.load(), 0) << "the link was closed under the poller";
    EXPECT_EQ(exchangesBegunAfterShutdown.load(), 0) << "shutdown let the poller go on with its cycle";
    pollExchange = programExchange;
    pollAbandon.store(0);
}

}  // namespace
