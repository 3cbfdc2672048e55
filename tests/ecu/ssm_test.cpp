// The SSM exchanges on a pty line, with the test playing line and ECU on
// the master side: request bytes, value position, console output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ecu/ssm.h"
#include "ecu/ssm_link.h"
#include "tests/ecu/ecu_line_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// These are the six bytes that EcuLink_open must send on an SSM link; the open tests compare what
// the pty receives against them.
const Bytes initRequest = {0x80, 0x10, 0xF0, 0x01, 0xBF, 0x40};

struct SsmTest : EcuLineTest {
    // A failed ASSERT in this helper returns only from the helper; the test records the failure
    // and goes on.
    void openPort() { ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno); }
};

// Plays one read exchange: takes the 10-byte request and answers with
// `reply` (for an echoing line, the request itself comes first in it).
struct ScriptedExchange {
    Bytes request;
    // -2 differs from every result the tests expect (-1 or a byte from 0 to 255), so an exchange
    // that never set it shows.
    int result = -2;
};

// `waiting` is in the input queue before the exchange begins: bytes an
// earlier exchange left behind.
ScriptedExchange runExchange(TestPty *pty, int32_t address, const Bytes &reply, const Bytes &waiting = {})
{
    ScriptedExchange exchange;
    // Left-over bytes go out first, and 30 ms lets them reach the port's input before SSM_read
    // starts.
    if (!waiting.empty()) {
        TestPty_send(pty, waiting);
        usleep(30 * 1000);
    }
    // The peer waits up to 3000 ms for the 10 request bytes, then answers, while SSM_read runs on
    // this thread; exchange is captured by reference.
    std::thread peer([&] {
        exchange.request = TestPty_receive(pty, 10, 3000);
        TestPty_send(pty, reply);
    });
    exchange.result = SSM_read(&ecuPort, address);
    // The join comes before the return, so the peer's write to exchange.request is finished.
    peer.join();
    return exchange;
}

// The checksum is the byte sum modulo 256: for address 0x0E, 0x80 + 0x10 + 0xF0 + 0x05 + 0xA8 +
// 0x0E = 0x23B gives 0x3B.
uint8_t Checksum(const Bytes &bytes)
{
    unsigned sum = 0;
    for (uint8_t byte : bytes)
        sum += byte;
    return (uint8_t)sum;
}

// The 10 echoed request bytes are followed by 7 ECU bytes, so the value sits at index 10 + 5 = 15
// and the checksum at 16.
Bytes echoAndReply(const Bytes &request, uint8_t value)
{
    Bytes reply = request;
    Bytes ecu = {0x80, 0xF0, 0x10, 0x02, 0xE8, value};
    ecu.push_back(Checksum(ecu));
    reply.insert(reply.end(), ecu.begin(), ecu.end());
    return reply;
}

// `bytes` with the one at `offset` changed to `value`.
Bytes Changed(Bytes bytes, size_t offset, uint8_t value)
{
    // The bytes are taken by value, so the caller's vector is left unchanged.
    bytes[offset] = value;
    return bytes;
}

TEST_F(SsmTest, ReadSendsAddressRequestWithChecksum)
{
    openPort();
    struct Case {
        int32_t address;
        Bytes request;
    };
    // The address is sent as its low 24 bits, high byte first, after a zero; the last byte is the
    // checksum of the nine before it, so -1 gives FF FF FF and 0x22D + 0x2FD = 0x52A, which gives
    // 0x2A.
    const Case cases[] = {
        {0x0E, {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x3B}},
        {0x123456, {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0x12, 0x34, 0x56, 0xC9}},
        {0x08, {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0x00, 0x00, 0x08, 0x35}},
        // Bits 24 to 31 are not sent.
        {(int32_t)0xFF000008, {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0x00, 0x00, 0x08, 0x35}},
        {-1, {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0xFF, 0xFF, 0xFF, 0x2A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        ScriptedExchange exchange = runExchange(&pty, c.address, echoAndReply(c.request, 0x42));
        EXPECT_EQ(exchange.request, c.request);
        EXPECT_EQ(exchange.result, 0x42);
    }
}

// The value is byte 15 of the 17, and only when the 17 are the request's
// echo and the ECU's whole, well-formed reply to it; anything else is no
// reading (-1), never a byte that happened to be there.
TEST_F(SsmTest, ReadReturnsByteFifteenOfACheckedReply)
{
    openPort();
    Bytes request = {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x3B};
    Bytes seventeen = echoAndReply(request, 0xC7);
    Bytes sixteen(seventeen.begin(), seventeen.begin() + 16);
    Bytes echoOnly = request;
    // These seven bytes in the form of an ECU reply wait in the input before the exchange begins.
    Bytes lateReply = {0x80, 0xF0, 0x10, 0x02, 0xE8, 0x11, 0x5A};
    struct Case {
        const char *what;
        Bytes waiting;
        Bytes reply;
        int value;
    };
    const Case cases[] = {
        {"echo and full reply", {}, seventeen, 0xC7},  // above 127: unsigned
        {"cut after 16 bytes", {}, sixteen, -1},
        {"echo, ECU silent", {}, echoOnly, -1},
        {"echo differs from the request", {}, Changed(seventeen, 8, 0x0F), -1},
        {"reply not from the ECU", {}, Changed(seventeen, 12, 0x11), -1},
        {"reply not for this program", {}, Changed(seventeen, 11, 0xF1), -1},
        {"wrong data size", {}, Changed(seventeen, 13, 0x03), -1},
        {"wrong command", {}, Changed(seventeen, 14, 0xE9), -1},
        {"wrong checksum", {}, Changed(seventeen, 16, (uint8_t)(seventeen[16] + 1)), -1},
        {"value corrupted (checksum no longer fits)", {}, Changed(seventeen, 15, 0xC6), -1},
        // Left over from earlier exchanges: without being dropped, they
        // would shift the value's offset onto the echoed address byte.
        {"an earlier reply came late", lateReply, seventeen, 0xC7},
        {"noise on the line", {0xFF, 0x00, 0x13}, seventeen, 0xC7},
        {"an earlier reply came late, ECU silent now", lateReply, echoOnly, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runExchange(&pty, 0x0E, c.reply, c.waiting).result, c.value);
    }
}

TEST_F(SsmTest, ReadOnSilentLineGivesNoReadingAfterWaitAndReadTimeout)
{
    openPort();
    double start = TestClock_ms();
    EXPECT_EQ(SSM_read(&ecuPort, 0x0E), -1);
    double took = TestClock_ms() - start;
    // The time is the 75 ms wait before reading plus the 670 ms time-out of the 17-byte read.
    EXPECT_GE(took, 75 + 670);
    EXPECT_LT(took, 5000) << "hung";
}

// Counts the open descriptors among 0 to 1023; fcntl fails on every one that is closed.
int OpenDescriptors(void)
{
    int count = 0;
    for (int fd = 0; fd < 1024; fd++)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// A vanished device: the exchange says so with the device's errno and gives
// no reading; releasing it frees the descriptor
// that the ordinary close would keep, and nothing closes it a second time.
TEST_F(SsmTest, LostDeviceIsReportedAndReleasedForReal)
{
    openPort();
    // The hang-up comes before the exchange, so the exchange meets a dead line.
    TestPty_hangUp(&pty);
    int withDevice = OpenDescriptors();
    int device = ecuPort.handle;

    int value = -2;
    errno = 0;
    // SSM_exchange tells device loss apart from an ordinary missing reading, which SSM_read
    // reports only as -1.
    EXPECT_EQ(SSM_exchange(&ecuPort, 0x0E, &value), SSM_DEVICE_LOST);
    EXPECT_TRUE(SSM_isDeviceLoss(errno)) << strerror(errno);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(SSM_read(&ecuPort, 0x0E), -1);

    EXPECT_EQ(Serial_close(&ecuPort), 0) << "the ordinary close would have let go of it";
    // Serial_release returns 1 and sets the handle to 0, the value of a never-opened record.
    EXPECT_EQ(Serial_release(&ecuPort), 1);
    EXPECT_EQ(ecuPort.handle, 0);
    EXPECT_EQ(fcntl(device, F_GETFD), -1) << "descriptor still open";
    EXPECT_EQ(OpenDescriptors(), withDevice - 1);
    // Afterwards close and purgeInput refuse the record, so the descriptor number, which may be
    // reused, is never closed again.
    EXPECT_EQ(Serial_close(&ecuPort), 0);
    EXPECT_EQ(Serial_purgeInput(&ecuPort), 0);
}

TEST_F(SsmTest, LiveLineIsNoDeviceLoss)
{
    openPort();
    int value = -2;
    // A live but silent line completes the exchange with no reading, not with device loss.
    EXPECT_EQ(SSM_exchange(&ecuPort, 0x0E, &value), SSM_EXCHANGE_DONE);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(SSM_exchange(nullptr, 0x0E, &value), SSM_NO_CONNECTION);
    for (int errorNumber : {EIO, ENXIO, ENODEV})
        EXPECT_TRUE(SSM_isDeviceLoss(errorNumber)) << errorNumber;
    for (int errorNumber : {0, EAGAIN, EINTR, EINVAL, EBADF})
        EXPECT_FALSE(SSM_isDeviceLoss(errorNumber)) << errorNumber;
}

// Retrying to open reports the cause only when asked: once per loss.
TEST_F(SsmTest, ConnectReportsAFailedOpenOnlyWhenAsked)
{
    TestPty_hangUp(&pty);
    // With the pty hung up and COM2 removed, every open fails with ENOENT.
    ASSERT_EQ(unlink((pty.dir + "/COM2").c_str()), 0);
    for (int report : {0, 1}) {
        SCOPED_TRACE(report);
        CapturedStream err;
        ASSERT_EQ(CapturedStream_begin(&err, 2), 1);
        EcuLink *link = EcuLink_open(&ssmLinkKind, ECU_DEFAULT_DEVICE_PATH, report);
        std::string text = CapturedStream_end(&err);
        EXPECT_EQ(link, nullptr);
        // With report set, stderr gets "Can't open device", then ": " and strerror; with report
        // clear, nothing is printed.
        EXPECT_EQ(text, report ? std::string("Can't open device\n: ") + strerror(ENOENT) + "\n" : "");
    }
}

TEST_F(SsmTest, ReadWithNullHandleReportsAndSendsNothing)
{
    openPort();
    CapturedStream err;
    ASSERT_EQ(CapturedStream_begin(&err, 2), 1);
    // The report appends strerror of errno, so errno is given a known value first.
    errno = EINVAL;
    int result = SSM_read(nullptr, 0x0E);
    std::string text = CapturedStream_end(&err);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(text, std::string("Can't write SSM command\n: ") + strerror(EINVAL) + "\n");
    // Nothing reaches the line within 300 ms.
    EXPECT_TRUE(TestPty_receive(&pty, 1, 300).empty());
}

// Prints 128 bytes as unpadded lower-case hex, each followed by a space, with 0 for every byte
// past the end of the ones given.
std::string dumpOf(const Bytes &bytes)
{
    std::string dump;
    for (int i = 0; i < 128; i++) {
        char entry[8];
        snprintf(entry, sizeof entry, "%x ", i < (int)bytes.size() ? bytes[i] : 0);
        dump += entry;
    }
    return dump + "\n";
}

TEST_F(SsmTest, OpenOnSilentLinePrintsZeroDump)
{
    Bytes sent;
    // The peer asks for 7 bytes, one more than the request, so an extra byte sent would show.
    std::thread peer([&] { sent = TestPty_receive(&pty, 7, 2500); });
    CapturedStream out;
    ASSERT_EQ(CapturedStream_begin(&out, 1), 1);
    double start = TestClock_ms();
    EcuLink *link = EcuLink_open(&ssmLinkKind, ECU_DEFAULT_DEVICE_PATH, 1);
    double took = TestClock_ms() - start;
    std::string text = CapturedStream_end(&out);
    peer.join();

    ASSERT_NE(link, nullptr);
    EXPECT_EQ(sent, initRequest);
    EXPECT_EQ(text, "SSM_open()\n" + dumpOf({}));
    // The read takes 128 × 10 + 500 = 1780 ms.
    EXPECT_GE(took, 1000 + 1780);  // the wait, then a 128-byte read that gets nothing
    EcuLink_close(link);
}

TEST_F(SsmTest, OpenOnEchoingLineDumpsEchoAndAnswer)
{
    Bytes answer = {0x80, 0xF0, 0x10, 0x04, 0xFF, 0xA2, 0x10, 0x0F, 0x00};
    // The peer echoes the request and then sends 9 answer bytes, so the dump is those 15 bytes
    // followed by zeros.
    std::thread peer([&] {
        Bytes request = TestPty_receive(&pty, 6, 2500);
        TestPty_send(&pty, request);
        TestPty_send(&pty, answer);
    });
    CapturedStream out;
    ASSERT_EQ(CapturedStream_begin(&out, 1), 1);
    EcuLink *link = EcuLink_open(&ssmLinkKind, ECU_DEFAULT_DEVICE_PATH, 1);
    std::string text = CapturedStream_end(&out);
    peer.join();

    ASSERT_NE(link, nullptr);
    Bytes line = initRequest;
    line.insert(line.end(), answer.begin(), answer.end());
    // The prefix check gives a readable message; the next line compares the whole dump.
    EXPECT_EQ(text.rfind("SSM_open()\n80 10 f0 1 bf 40 80 f0 10 4 ff a2 10 f 0 0 ", 0), 0u) << text;
    EXPECT_EQ(text, "SSM_open()\n" + dumpOf(line));
    EcuLink_close(link);
}

TEST_F(SsmTest, OpenOfMissingOrHeldDeviceReportsAndReturnsNull)
{
    struct Case {
        const char *devicePath;
        const char *report;
    };
    // The holder keeps COM2 open, so the second case meets EBUSY.
    SerialPort holder = pristineEcuPort;
    ASSERT_EQ(Serial_open(&holder), 1) << strerror(errno);
    const Case cases[] = {
        {"\\\\.\\COM7", "Can't open device\n: No such file or directory\n"},  // COM7 is missing
        {ECU_DEFAULT_DEVICE_PATH, "Can't open device\n: Device or resource busy\n"},  // COM2 is held
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        CapturedStream out, err;
        ASSERT_EQ(CapturedStream_begin(&out, 1), 1);
        ASSERT_EQ(CapturedStream_begin(&err, 2), 1);
        EcuLink *link = EcuLink_open(&ssmLinkKind, c.devicePath, 1);
        std::string errText = CapturedStream_end(&err);
        std::string outText = CapturedStream_end(&out);
        EXPECT_EQ(link, nullptr);
        EXPECT_EQ(errText, c.report);
        // A failed open prints nothing on stdout, not even the SSM_open() line.
        EXPECT_EQ(outText, "");
    }
    EcuLine_release(&holder);
}

TEST_F(SsmTest, CloseReleasesThePort)
{
    // The peer only echoes the init request; as on the silent line, the open still returns a link.
    std::thread peer([&] {
        Bytes request = TestPty_receive(&pty, 6, 2500);
        TestPty_send(&pty, request);
    });
    CapturedStream out;
    ASSERT_EQ(CapturedStream_begin(&out, 1), 1);
    EcuLink *link = EcuLink_open(&ssmLinkKind, ECU_DEFAULT_DEVICE_PATH, 1);
    CapturedStream_end(&out);
    peer.join();
    ASSERT_NE(link, nullptr);

    EcuLink_close(link);
    SerialPort again = pristineEcuPort;
    // A fresh record opens COM2, which would fail with EBUSY if the link's close had kept it.
    EXPECT_EQ(Serial_open(&again), 1) << "port still held after the link's close";
    EcuLine_release(&again);
}

}  // namespace
