// Reads and writes under the time-outs: when a read ends, what it hands
// back, and that a dead line fails instead of hanging or spinning.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/platform/serial_pty_fixture.h"

namespace {

// Starts from all-zero settings and sets only the size field, 4800 bits per second, fBinary and 8
// data bits, so every test reads and writes over the same raw line.
SerialLineSettings rawLine(void)
{
    SerialLineSettings line = {};
    line.length = sizeof line;
    line.BaudRate = 4800;
    line.fBinary = 1;
    line.ByteSize = 8;
    return line;
}

struct TransferTest : PtyLineTest {
    void SetUp() override
    {
        PtyLineTest::SetUp();
        openCom2();
        SerialLineSettings line = rawLine();
        ASSERT_EQ(SerialDevice_applyLineSettings(handle, &line), 1) << strerror(errno);
    }
    void useTimeouts(SerialTimeouts timeouts)
    {
        ASSERT_EQ(SerialDevice_applyTimeouts(handle, &timeouts), 1);
    }
};

TEST_F(TransferTest, ReadThatGetsNothingReturnsZeroAfterTotalTimeout)
{
    useTimeouts({10, 10, 500, 100, 5000});
    struct Case {
        uint32_t count;
        int64_t atLeastMs;
    };
    // The shortest wait expected is count times the second field plus the third: 17×10+500 = 670
    // ms and 1×10+500 = 510 ms.
    for (Case c : {Case{17, 670}, Case{1, 510}}) {
        SCOPED_TRACE(c.count);
        uint8_t buffer[32];
        // Starts at 99 so a read that leaves moved untouched cannot pass the check for 0.
        uint32_t moved = 99;
        double start = TestClock_ms();
        ASSERT_EQ(SerialDevice_read(handle, buffer, c.count, &moved), 1) << strerror(errno);
        double took = TestClock_ms() - start;
        EXPECT_EQ(moved, 0u);
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LT(took, 5000) << "hung";
    }
}

TEST_F(TransferTest, ReadEndsAfterGapOnceDataHasBegun)
{
    // The total time-out is far away, so only the 10 ms gap can end it.
    useTimeouts({10, 0, 60000, 0, 5000});
    std::vector<uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Sent before the read starts, so all twelve bytes are already waiting and the read asks for
    // five more than will come.
    TestPty_send(&pty, twelve);

    uint8_t buffer[17] = {};
    uint32_t moved = 0;
    double start = TestClock_ms();
    ASSERT_EQ(SerialDevice_read(handle, buffer, 17, &moved), 1) << strerror(errno);
    EXPECT_LT(TestClock_ms() - start, 10000) << "waited for the total time-out";
    ASSERT_EQ(moved, 12u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12), twelve);
}

TEST_F(TransferTest, GapDoesNotCountBeforeTheFirstByte)
{
    useTimeouts({10, 0, 5000, 0, 5000});
    // The 300 ms delay is far past the 10 ms gap: a gap timed from the start of the read would end
    // it empty.
    std::thread peer([this] {
        usleep(300 * 1000);
        TestPty_send(&pty, {0xAB, 0xCD});
    });
    uint8_t buffer[4] = {};
    uint32_t moved = 0;
    int ok = SerialDevice_read(handle, buffer, 4, &moved);
    // Joined before any ASSERT can return, since a std::thread still joinable at destruction
    // terminates the program.
    peer.join();
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(moved, 2u);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[1], 0xCD);
}

TEST_F(TransferTest, ReadReturnsOnceCountIsInAndLeavesTheRest)
{
    // Gap and total both far away: only a complete count ends the read.
    useTimeouts({60000, 0, 60000, 0, 5000});
    std::thread peer([this] {
        TestPty_send(&pty, {1, 2, 3});
        // The pause makes the bytes arrive in two parts, so the read must gather across them;
        // eight are sent in all against a count of six.
        usleep(100 * 1000);
        TestPty_send(&pty, {4, 5, 6, 7, 8});
    });
    uint8_t buffer[6] = {};
    uint32_t moved = 0;
    double start = TestClock_ms();
    int ok = SerialDevice_read(handle, buffer, 6, &moved);
    double took = TestClock_ms() - start;
    peer.join();
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(moved, 6u);
    EXPECT_LT(took, 10000) << "waited for a time-out";
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // The bytes beyond the count wait for the next read.
    ASSERT_EQ(SerialDevice_read(handle, buffer, 2, &moved), 1);
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
}

TEST_F(TransferTest, MaximumIntervalWithoutTotalsReturnsWhatIsWaiting)
{
    // An all-ones interval with both read totals zero asks for a read that returns at once with
    // whatever is buffered.
    useTimeouts({0xFFFFFFFFu, 0, 0, 0, 1000});
    TestPty_send(&pty, {5, 6});
    usleep(50 * 1000);
    uint8_t buffer[8] = {};
    uint32_t moved = 0;
    ASSERT_EQ(SerialDevice_read(handle, buffer, sizeof buffer, &moved), 1);
    EXPECT_EQ(moved, 2u);

    // Nothing waiting: back at once. The peer's late byte only unblocks a
    // read that waits wrongly, which the bound then shows.
    std::thread peer([this] {
        // Three seconds is past the 2500 ms bound, so a read that waited for this byte fails the
        // check below.
        usleep(3000 * 1000);
        TestPty_send(&pty, {7});
    });
    double start = TestClock_ms();
    ASSERT_EQ(SerialDevice_read(handle, buffer, sizeof buffer, &moved), 1);
    double took = TestClock_ms() - start;
    peer.join();
    EXPECT_EQ(moved, 0u);
    EXPECT_LT(took, 2500);
}

TEST_F(TransferTest, EveryByteValuePassesUnchanged)
{
    useTimeouts({50, 0, 2000, 0, 2000});
    // All 256 values, control characters included, so any byte the line alters or swallows in
    // either direction shows as a mismatch.
    std::vector<uint8_t> every(256);
    for (int i = 0; i < 256; i++) {
        every[i] = (uint8_t)i;
    }
    uint32_t moved = 0;
    ASSERT_EQ(SerialDevice_write(handle, every.data(), 256, &moved), 1);
    EXPECT_EQ(moved, 256u);
    EXPECT_EQ(TestPty_receive(&pty, 256, 3000), every);

    TestPty_send(&pty, every);
    std::vector<uint8_t> got(256);
    ASSERT_EQ(SerialDevice_read(handle, got.data(), 256, &moved), 1);
    EXPECT_EQ(moved, 256u);
    EXPECT_EQ(got, every);
}

TEST_F(TransferTest, HangUpFailsReadPromptlyWithoutSpinning)
{
    // For 17 bytes the read total is 17×10+20000 = 20170 ms, so ending under 10 s means the
    // hang-up itself ended the read.
    useTimeouts({10, 10, 20000, 100, 5000});
    std::thread peer([this] {
        usleep(200 * 1000);
        TestPty_hangUp(&pty);
    });
    uint8_t buffer[17];
    uint32_t moved = 0;
    double start = TestClock_ms();
    errno = 0;
    int ok = SerialDevice_read(handle, buffer, 17, &moved);
    // Saved at once, before the clock call and the join can change errno.
    int readErrno = errno;
    double took = TestClock_ms() - start;
    peer.join();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(readErrno, EIO);
    EXPECT_LT(took, 10000) << "waited out the time-out instead of seeing the hang-up";

    // Later reads fail too, rather than polling the dead line until
    // their 20 s time-out.
    start = TestClock_ms();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(SerialDevice_read(handle, buffer, 17, &moved), 0);
    }
    EXPECT_LT(TestClock_ms() - start, 10000);
}

TEST_F(TransferTest, WriteIsBoundedByItsTimeoutWhenNobodyReads)
{
    // Nobody drains the master: the pty's buffer fills and the write can
    // only end through its time-out, with the count it got through.
    useTimeouts({10, 10, 500, 0, 300});
    // One MiB, more than the pty holds unread, so the write stops part-way.
    std::vector<uint8_t> lots(1 << 20, 0x55);
    uint32_t moved = 0;
    double start = TestClock_ms();
    ASSERT_EQ(SerialDevice_write(handle, lots.data(), (uint32_t)lots.size(), &moved), 1)
        << strerror(errno);
    double took = TestClock_ms() - start;
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, lots.size());
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 5000) << "hung";
}

TEST_F(TransferTest, WriteAfterHangUpFails)
{
    useTimeouts({10, 10, 500, 100, 2000});
    TestPty_hangUp(&pty);
    uint8_t request[10] = {0x80};
    uint32_t moved = 0;
    double start = TestClock_ms();
    EXPECT_EQ(SerialDevice_write(handle, request, sizeof request, &moved), 0);
    // The write's total here would be 10×100+2000 = 3000 ms; ending under 2000 ms means the
    // hang-up, not a time-out, ended it.
    EXPECT_LT(TestClock_ms() - start, 2000);
}

TEST_F(TransferTest, ReopenedDescriptorStartsWithoutOldTimeouts)
{
    useTimeouts({10, 10, 500, 100, 5000});
    SerialHandle first = handle;
    ASSERT_EQ(SerialDevice_close(handle), 1);
    handle = SerialDevice_open("\\\\.\\COM2");
    // The check matters only for a reused number: state left under the old descriptor number would
    // then meet the new open.
    ASSERT_EQ(handle, first) << "expected the kernel to reuse the descriptor";

    // Without time-outs a read waits for its whole count.
    std::thread peer([this] {
        usleep(700 * 1000);
        TestPty_send(&pty, {9});
    });
    SerialLineSettings line = rawLine();
    // Line settings are applied again but time-outs are not, so the read below runs with none set.
    ASSERT_EQ(SerialDevice_applyLineSettings(handle, &line), 1);
    uint8_t byte = 0;
    uint32_t moved = 0;
    double start = TestClock_ms();
    int ok = SerialDevice_read(handle, &byte, 1, &moved);
    double took = TestClock_ms() - start;
    peer.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(byte, 9);
    // The peer waits 700 ms; at least 600 ms shows the read waited for the byte, with room left
    // for timer slack.
    EXPECT_GE(took, 600);
}

}  // namespace
