// Opening, exclusivity, housekeeping calls and closing of serial devices.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/platform/serial_pty_fixture.h"

namespace {

TEST_F(PtyLineTest, DeviceHeldElsewhereCannotBeOpenedUntilClosed)
{
    openCom2();
    errno = 0;
    EXPECT_EQ(SerialDevice_open("\\\\.\\COM2"), SERIAL_INVALID_HANDLE);
    // errno is cleared first so that the check sees what the refused second open set, not a value
    // left over from earlier calls.
    EXPECT_EQ(errno, EBUSY);

    ASSERT_EQ(SerialDevice_close(handle), 1);
    // With the first holder closed, the same path must open again, and the new descriptor goes
    // back into the fixture's handle.
    handle = SerialDevice_open("\\\\.\\COM2");
    // At least 3 means the descriptor sits above stdin, stdout and stderr.
    EXPECT_GE(handle, 3) << strerror(errno);
}

TEST_F(PtyLineTest, MissingDeviceOrNonTerminalFailsWithReason)
{
    errno = 0;
    // No device file answers to COM7 here, so the open fails and errno must say the file is
    // missing.
    EXPECT_EQ(SerialDevice_open("\\\\.\\COM7"), SERIAL_INVALID_HANDLE);
    EXPECT_EQ(errno, ENOENT);

    // An ordinary file is no serial line.
    errno = 0;
    // The file exists and opens, so the refusal can only come from the check that it is a
    // terminal.
    EXPECT_EQ(SerialDevice_open("/etc/hostname"), SERIAL_INVALID_HANDLE);
    EXPECT_EQ(errno, ENOTTY);
}

// With stdin closed the kernel hands out descriptor 0, which the port
// record would take for "never opened".
TEST_F(PtyLineTest, HandleStaysAboveStandardStreamsWhenStdinIsClosed)
{
    // A duplicate of stdin is kept so that descriptor 0 can be restored once the open has been
    // tried.
    int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
    SerialHandle opened = SerialDevice_open("\\\\.\\COM2");
    // errno is saved at once, because the dup2 and close calls below may overwrite it.
    int openedErrno = errno;
    dup2(savedStdin, 0);
    close(savedStdin);

    handle = opened;
    ASSERT_GE(handle, 3) << strerror(openedErrno);
    // dup2 clears close-on-exec, so flags of 0 show descriptor 0 is the restored stdin.
    EXPECT_EQ(fcntl(0, F_GETFD), 0) << "stdin restored, not taken by the device";
    // The device's own descriptor must carry close-on-exec.
    EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(PtyLineTest, HousekeepingSucceedsOnOpenDevice)
{
    openCom2();
    EXPECT_EQ(SerialDevice_purge(handle), 1);
    EXPECT_EQ(SerialDevice_flush(handle), 1);
    EXPECT_EQ(SerialDevice_clearErrors(handle), 1);
    EXPECT_EQ(SerialDevice_setQueueSizes(handle, 8192, 8192), 1);
}

TEST_F(PtyLineTest, BothPurgesDropWaitingInput)
{
    openCom2();
    SerialTimeouts timeouts = {10, 0, 200, 0, 1000};
    ASSERT_EQ(SerialDevice_applyTimeouts(handle, &timeouts), 1);
    // Both purge calls run through the same send, purge and read steps in turn.
    for (int (*purge)(SerialHandle) : {SerialDevice_purge, SerialDevice_purgeInput}) {
        TestPty_send(&pty, {1, 2, 3, 4});
        // The pause lets the four bytes reach the device's input queue before the purge runs.
        usleep(50 * 1000);
        ASSERT_EQ(purge(handle), 1);

        uint8_t buffer[8];
        // The preset 99 makes a read that never sets the count fail the check.
        uint32_t moved = 99;
        ASSERT_EQ(SerialDevice_read(handle, buffer, sizeof buffer, &moved), 1);
        EXPECT_EQ(moved, 0u);
    }
}

// The input purge leaves alone what was sent and not yet taken by the far
// end: on a pty, purging the output side would drop it.
TEST_F(PtyLineTest, InputPurgeKeepsOutput)
{
    openCom2();
    SerialTimeouts timeouts = {10, 0, 200, 0, 1000};
    ASSERT_EQ(SerialDevice_applyTimeouts(handle, &timeouts), 1);
    const uint8_t request[] = {0x80, 0x10, 0xF0};
    uint32_t moved = 0;
    // The request now waits on the pty for the far end to take it, and the input purge follows
    // while it is still waiting.
    ASSERT_EQ(SerialDevice_write(handle, request, sizeof request, &moved), 1);
    ASSERT_EQ(SerialDevice_purgeInput(handle), 1);
    EXPECT_EQ(TestPty_receive(&pty, 3, 1000), std::vector<uint8_t>(request, request + 3));
}

// Handles 0 (never opened) and -1 (failed open) must never reach the
// standard streams: every call refuses them.
TEST(SerialDeviceHandles, InvalidHandlesAreRefusedWithEbadf)
{
    // Every other argument is usable, so the handle alone decides each refusal.
    SerialTimeouts timeouts = {10, 10, 500, 100, 5000};
    SerialLineSettings line = {};
    line.length = sizeof line;
    uint8_t buffer[4] = {};
    uint32_t moved = 0;
    for (SerialHandle bad : {0, 1, 2, (int)SERIAL_INVALID_HANDLE}) {
        SCOPED_TRACE(bad);
        // errno is cleared once per handle and checked after the first and the last call.
        errno = 0;
        EXPECT_EQ(SerialDevice_purge(bad), 0);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(SerialDevice_purgeInput(bad), 0);
        EXPECT_EQ(SerialDevice_flush(bad), 0);
        EXPECT_EQ(SerialDevice_clearErrors(bad), 0);
        EXPECT_EQ(SerialDevice_setQueueSizes(bad, 8192, 8192), 0);
        EXPECT_EQ(SerialDevice_applyTimeouts(bad, &timeouts), 0);
        EXPECT_EQ(SerialDevice_applyLineSettings(bad, &line), 0);
        EXPECT_EQ(SerialDevice_read(bad, buffer, sizeof buffer, &moved), 0);
        EXPECT_EQ(SerialDevice_write(bad, buffer, sizeof buffer, &moved), 0);
        EXPECT_EQ(SerialDevice_close(bad), 0);
        EXPECT_EQ(errno, EBADF);
    }
    // Descriptor 0 was among the handles passed to close, so it must still be open here.
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "stdin still open";
}

TEST_F(PtyLineTest, ClosedHandleIsRefused)
{
    openCom2();
    SerialHandle closed = handle;
    ASSERT_EQ(SerialDevice_close(closed), 1);
    // The fixture stops holding the number it would otherwise close again.
    handle = SERIAL_INVALID_HANDLE;
    errno = 0;
    EXPECT_EQ(SerialDevice_close(closed), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(SerialDevice_clearErrors(closed), 0);
}

}  // namespace
