// The port record: what Serial_open makes of its selectors, what reaches
// the line, and the results of close, purge, read and write.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/ecu/ecu_line_fixture.h"

namespace {

// Checks the record that Serial_open fills from the fixture's default selectors, then checks the
// pty's own termios, so a setting that stayed in the record and never reached the kernel fails the
// second half.
TEST_F(EcuLineTest, OpenGivesFortyEightHundredEightNoneOneWithoutFlowControl)
{
    // Serial_open returns 1 on success and 0 on failure with errno set, so strerror(errno)
    // explains a failed open in the assertion message.
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    EXPECT_STREQ(ecuPort.devicePath, "\\\\.\\COM2");
    // A real descriptor lies above 0 to 2, which stdin, stdout and stderr hold.
    EXPECT_GE(ecuPort.handle, 3);

    const SerialLineSettings &line = ecuPort.lineSettings;
    // The length field must carry the structure's own size.
    EXPECT_EQ(line.length, sizeof(SerialLineSettings));
    EXPECT_EQ(line.BaudRate, 4800u);
    EXPECT_EQ(line.ByteSize, 8);
    EXPECT_EQ(line.Parity, NOPARITY);
    EXPECT_EQ(line.fParity, 0);
    EXPECT_EQ(line.StopBits, ONESTOPBIT);
    EXPECT_EQ(line.fBinary, 1);
    // DTR is raised and RTS left down; with the two checks below, no software or CTS flow control
    // is set and the XON/XOFF limits and characters are all zero.
    EXPECT_EQ(line.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(line.fRtsControl, RTS_CONTROL_DISABLE);
    EXPECT_EQ(line.fOutX + line.fInX + line.fOutxCtsFlow, 0);
    EXPECT_EQ(line.XonLim + line.XoffLim + line.XonChar + line.XoffChar, 0);

    const SerialTimeouts &t = ecuPort.timeouts;
    // With 10 ms allowed between bytes, and 10 ms per byte asked plus 500 ms in all, a 17-byte
    // read that gets nothing waits 17 × 10 + 500 = 670 ms;
    // ReadThatGetsNothingReturnsZeroNotFailure measures this.
    EXPECT_EQ(t.ReadIntervalTimeout, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
    // Writes are allowed 100 ms per byte plus 5000 ms.
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 5000u);

    // What the line really runs at, as the kernel holds it.
    EXPECT_EQ(TestLine_rate(ecuPort.handle), 4800u);
    // tcgetattr reads back what the kernel actually applied to the pty, not what the record asked
    // for.
    struct termios tio;
    ASSERT_EQ(tcgetattr(ecuPort.handle, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), (speed_t)B4800);
    EXPECT_EQ(cfgetispeed(&tio), (speed_t)B4800);
    EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS8);
    // No parity, one stop bit and no hardware RTS/CTS flow.
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), 0u);
    // Raw input without echo, so bytes arrive as they come rather than line by line, and nothing
    // written is sent back.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(EcuLineTest, PortIndexSelectsComNumber)
{
    // Both names lead to the one test pty, so every case below can open and write through it,
    // whichever path its index selects.
    ASSERT_EQ(TestPty_link(&pty, "ttyS0"), 1);  // COM1 by its kernel name
    ASSERT_EQ(TestPty_link(&pty, "COM10"), 1);
    struct Case {
        int32_t portIndex;
        const char *path;
    };
    // The path number is portIndex + 1: 0 gives COM1, 9 the two-digit COM10 and 1 the default
    // COM2.
    for (Case c : {Case{0, "\\\\.\\COM1"}, Case{9, "\\\\.\\COM10"}, Case{1, "\\\\.\\COM2"}}) {
        SCOPED_TRACE(c.path);
        // Each case starts from an untouched copy of the fixture's record, so no selector or
        // handle carries over.
        SerialPort port = pristineEcuPort;
        port.portIndex = c.portIndex;
        ASSERT_EQ(Serial_open(&port), 1) << strerror(errno);
        EXPECT_STREQ(port.devicePath, c.path);
        // The bytes really reach this line.
        EXPECT_EQ(Serial_write(&port, "hi", 2), 2);
        EXPECT_EQ(TestPty_receive(&pty, 2, 2000), (std::vector<uint8_t>{'h', 'i'}));
        // Serial_close returns nonzero on success, and the device must be free before the next
        // case opens the same pty, since a held device refuses a second open.
        EXPECT_NE(Serial_close(&port), 0);
    }
}

// The widest numbers the format can give still fit whole with their zero.
TEST_F(EcuLineTest, ExtremePortIndexesFitDevicePath)
{
    struct Case {
        int32_t portIndex;
        const char *path;
    };
    // INT32_MIN gives portIndex + 1 = -2147483647; these are the longest numbers the format
    // produces, and the check is that each is stored whole.
    for (Case c : {Case{INT32_MIN, "\\\\.\\COM-2147483647"}, Case{INT32_MAX, "\\\\.\\COM-2147483648"}}) {
        SerialPort port = pristineEcuPort;
        port.portIndex = c.portIndex;
        // No device of either name exists, so the open fails, yet devicePath is already filled in.
        EXPECT_EQ(Serial_open(&port), 0);
        EXPECT_STREQ(port.devicePath, c.path);
        // A failed open leaves SERIAL_INVALID_HANDLE, not the 0 of a record never opened.
        EXPECT_EQ(port.handle, SERIAL_INVALID_HANDLE);
    }
}

TEST_F(EcuLineTest, EveryRateOfTheBaudTableReachesTheLine)
{
    // baudIndex selects from serialBaudRates, and each of its SERIAL_BAUD_RATE_COUNT entries is
    // opened in turn.
    const uint32_t *rates = serialBaudRates;
    for (int32_t index = 0; index < SERIAL_BAUD_RATE_COUNT; index++) {
        SCOPED_TRACE(rates[index]);
        SerialPort port = pristineEcuPort;
        port.baudIndex = index;
        ASSERT_EQ(Serial_open(&port), 1) << strerror(errno);
        EXPECT_EQ(port.lineSettings.BaudRate, rates[index]);
        // TestLine_rate asks the line itself, so a rate that the record holds but the kernel did
        // not take shows here.
        EXPECT_EQ(TestLine_rate(port.handle), rates[index]);
        EXPECT_NE(Serial_close(&port), 0);
    }
}

// A record whose fields all hold valid values unlike any table row, so
// that a selector outside its table shows by leaving them as they are.
SerialPort portWithMarkedFields(void)
{
    SerialPort port = pristineEcuPort;
    // The changes go through this reference into the copy that is returned.
    SerialLineSettings &line = port.lineSettings;
    line.BaudRate = 19200;
    line.Parity = ODDPARITY;
    line.fParity = 1;
    line.ByteSize = 7;
    line.StopBits = TWOSTOPBITS;
    line.XonLim = 77;
    line.XoffLim = 88;
    line.XonChar = 0x01;
    line.XoffChar = 0x02;
    line.fOutX = 1;
    line.fInX = 0;
    line.fOutxCtsFlow = 1;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    return port;
}

TEST_F(EcuLineTest, SelectorsOutsideTheirTablesLeaveTheirFieldsAlone)
{
    // The marked values are taken once, before any open, as the reference that every case compares
    // against.
    const SerialLineSettings marked = portWithMarkedFields().lineSettings;
    struct Case {
        const char *what;
        void (*select)(SerialPort *);
        bool (*untouched)(const SerialLineSettings &, const SerialLineSettings &);
    };
    // Each case sets one selector outside its table, too high or negative, and names the fields
    // that only that selector controls.
    const Case cases[] = {
        {"baudIndex 13", [](SerialPort *p) { p->baudIndex = 13; },
         [](const SerialLineSettings &l, const SerialLineSettings &m) { return l.BaudRate == m.BaudRate; }},
        {"baudIndex -1", [](SerialPort *p) { p->baudIndex = -1; },
         [](const SerialLineSettings &l, const SerialLineSettings &m) { return l.BaudRate == m.BaudRate; }},
        {"paritySel 3", [](SerialPort *p) { p->paritySel = 3; },
         [](const SerialLineSettings &l, const SerialLineSettings &m) {
             return l.Parity == m.Parity && l.fParity == m.fParity;
         }},
        {"dataBitsSel 2", [](SerialPort *p) { p->dataBitsSel = 2; },
         [](const SerialLineSettings &l, const SerialLineSettings &m) { return l.ByteSize == m.ByteSize; }},
        {"stopBitsSel -1", [](SerialPort *p) { p->stopBitsSel = -1; },
         [](const SerialLineSettings &l, const SerialLineSettings &m) { return l.StopBits == m.StopBits; }},
        {"flowSel 3", [](SerialPort *p) { p->flowSel = 3; },
         [](const SerialLineSettings &l, const SerialLineSettings &m) {
             // The flow selector governs all eight flow fields together, so every one must keep
             // its marked value.
             return l.XonLim == m.XonLim && l.XoffLim == m.XoffLim && l.XonChar == m.XonChar &&
                    l.XoffChar == m.XoffChar && l.fOutX == m.fOutX && l.fInX == m.fInX &&
                    l.fOutxCtsFlow == m.fOutxCtsFlow && l.fRtsControl == m.fRtsControl;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SerialPort port = portWithMarkedFields();
        c.select(&port);
        Serial_open(&port);  // the marked 7 bits and parity may be refused by the pty
        // Whatever the open returned, the selected fields must hold their marked values.
        EXPECT_TRUE(c.untouched(port.lineSettings, marked));
        // Binary mode and raised DTR are still written when a selector is out of range.
        EXPECT_EQ(port.lineSettings.fBinary, 1);
        EXPECT_EQ(port.lineSettings.fDtrControl, DTR_CONTROL_ENABLE);
        // The port is released between cases, so the next open does not find the device held.
        EcuLine_release(&port);
    }
}

TEST_F(EcuLineTest, OutOfTableRateOnNeverSetRecordIsRefusedAndClosed)
{
    // ecuPort holds rate 0 until its first open: nothing usable to keep.
    ecuPort.baudIndex = 13;
    // errno is cleared first, so the EINVAL below can only come from this open.
    errno = 0;
    EXPECT_EQ(Serial_open(&ecuPort), 0);
    EXPECT_EQ(errno, EINVAL);
    // Nothing was taken from the table: the rate is still 0.
    EXPECT_EQ(ecuPort.lineSettings.BaudRate, 0u);

    // The refused open closed its device: it can be opened again.
    ecuPort.baudIndex = 3;
    // Index 3 lies inside the table, and this open succeeds only if the refused one let go of the
    // device.
    EXPECT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
}

TEST_F(EcuLineTest, ReopenWithRtsCtsHasExactlyThatRowInForce)
{
    // flowSel 0 selects XON/XOFF: IXON and IXOFF on, 0x11 and 0x13 as start and stop characters,
    // and limits of 2048.
    ecuPort.flowSel = 0;
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    struct termios tio;
    ASSERT_EQ(tcgetattr(ecuPort.handle, &tio), 0);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), (tcflag_t)(IXON | IXOFF));
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
    EXPECT_EQ(ecuPort.lineSettings.XonLim, 2048);
    EXPECT_EQ(ecuPort.lineSettings.XoffLim, 2048);
    ASSERT_NE(Serial_close(&ecuPort), 0);

    // Reopening with flowSel 1 must replace the whole XON/XOFF row rather than add to it: every
    // software-flow field returns to 0, only CTS flow and RTS handshake are on, and the kernel
    // shows CRTSCTS without IXON or IXOFF.
    ecuPort.flowSel = 1;
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    const SerialLineSettings &line = ecuPort.lineSettings;
    EXPECT_EQ(line.XonLim, 0);
    EXPECT_EQ(line.XoffLim, 0);
    EXPECT_EQ(line.XonChar, 0);
    EXPECT_EQ(line.XoffChar, 0);
    EXPECT_EQ(line.fOutX, 0);
    EXPECT_EQ(line.fInX, 0);
    EXPECT_EQ(line.fOutxCtsFlow, 1);
    EXPECT_EQ(line.fRtsControl, RTS_CONTROL_HANDSHAKE);
    ASSERT_EQ(tcgetattr(ecuPort.handle, &tio), 0);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
}

TEST_F(EcuLineTest, CloseAndPurgeRefuseRecordsNotOpen)
{
    // Both calls return 0 for a null record, a never-opened one (handle 0) and a failed one, and
    // they leave the handle as it was.
    EXPECT_EQ(Serial_close(nullptr), 0);
    EXPECT_EQ(Serial_purge(nullptr), 0);
    ASSERT_EQ(ecuPort.handle, 0);
    EXPECT_EQ(Serial_close(&ecuPort), 0);
    EXPECT_EQ(Serial_purge(&ecuPort), 0);
    SerialPort failed = pristineEcuPort;
    failed.handle = SERIAL_INVALID_HANDLE;
    EXPECT_EQ(Serial_close(&failed), 0);
    EXPECT_EQ(Serial_purge(&failed), 0);
    EXPECT_EQ(failed.handle, SERIAL_INVALID_HANDLE);
}

TEST_F(EcuLineTest, MissingDeviceFailsWithInvalidHandle)
{
    // By the plus-one rule, portIndex 6 is COM7.
    ecuPort.portIndex = 6;  // COM7: neither COM7 nor ttyS6 in the folder
    errno = 0;
    EXPECT_EQ(Serial_open(&ecuPort), 0);
    // ENOENT comes from the missing path, and after the failure purge and close refuse the record
    // like any record that is not open.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ecuPort.handle, SERIAL_INVALID_HANDLE);
    EXPECT_EQ(Serial_purge(&ecuPort), 0);
    EXPECT_EQ(Serial_close(&ecuPort), 0);
}

TEST_F(EcuLineTest, HeldDeviceOpensAgainOnlyAfterClose)
{
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    SerialPort second = pristineEcuPort;
    errno = 0;
    // A second record on a device the first still holds fails with EBUSY.
    EXPECT_EQ(Serial_open(&second), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(second.handle, SERIAL_INVALID_HANDLE);

    EXPECT_NE(Serial_close(&ecuPort), 0);
    // Once the first is closed, the same second record opens, so the refused attempt left nothing
    // held.
    EXPECT_EQ(Serial_open(&second), 1) << strerror(errno);
    EcuLine_release(&second);
}

TEST_F(EcuLineTest, PurgeDropsWaitingBytesAndKeepsPortOpen)
{
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    // The 50 ms pause lets the bytes cross the pty into the port's input before the purge.
    TestPty_send(&pty, {1, 2, 3});
    usleep(50 * 1000);
    EXPECT_EQ(Serial_purge(&ecuPort), 1);
    uint8_t buffer[3];
    // With the input emptied, the read times out and returns 0.
    EXPECT_EQ(Serial_read(&ecuPort, buffer, 3), 0);
    // The output side still works, so the purge did not close the port.
    EXPECT_EQ(Serial_write(&ecuPort, buffer, 3), 3);
}

// Bytes an earlier user or a chattering ECU left on the line must not
// come back as the first reply.
TEST_F(EcuLineTest, OpenDropsWhatWaitsOnTheLine)
{
    TestPty_send(&pty, {'s', 't', 'a', 'l', 'e', '\n'});
    usleep(50 * 1000);
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    uint8_t buffer[6];
    // 0 means Serial_open dropped the stale bytes that were sent before it ran.
    EXPECT_EQ(Serial_read(&ecuPort, buffer, 6), 0);
}

TEST_F(EcuLineTest, ReadThatGetsNothingReturnsZeroNotFailure)
{
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    uint8_t buffer[17];
    double start = TestClock_ms();
    // A read that gets no bytes returns 0, not -1, so a silent line can be told apart from a
    // failed one.
    EXPECT_EQ(Serial_read(&ecuPort, buffer, 17), 0);
    double took = TestClock_ms() - start;
    EXPECT_GE(took, 670);  // 10 ms * 17 + 500 ms
    // The upper bound catches a read that blocks without end.
    EXPECT_LT(took, 5000) << "hung";
}

TEST_F(EcuLineTest, ReadOfSeventeenWhoseDataStopAfterTwelveReturnsTwelve)
{
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    // Twelve bytes are fewer than the 17 asked, so the read ends on the 10 ms gap after the last
    // byte and returns what it got, in order.
    std::vector<uint8_t> twelve = {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x3B, 0x80, 0xF0};
    TestPty_send(&pty, twelve);
    uint8_t buffer[17] = {};
    EXPECT_EQ(Serial_read(&ecuPort, buffer, 17), 12);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12), twelve);
}

TEST_F(EcuLineTest, ReadAfterHangUpFailsPromptly)
{
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    // Another thread hangs up the master 100 ms in, while Serial_read is blocked.
    std::thread peer([this] {
        usleep(100 * 1000);
        TestPty_hangUp(&pty);
    });
    uint8_t buffer[1024];
    double start = TestClock_ms();
    int got = Serial_read(&ecuPort, buffer, 1024);  // time-out 10740 ms
    double took = TestClock_ms() - start;
    peer.join();
    // -1 marks a failed line, unlike the 0 of a silent one.
    EXPECT_EQ(got, -1);
    EXPECT_LT(took, 5000) << "waited out the time-out on a dead line";
}

// A negative count would become a huge unsigned request and let the read
// run past the buffer.
TEST_F(EcuLineTest, NegativeCountsFail)
{
    ASSERT_EQ(Serial_open(&ecuPort), 1) << strerror(errno);
    uint8_t buffer[4];
    TestPty_send(&pty, {1, 2, 3, 4});
    // A count of -1 is refused with -1 on read and on write, even though four bytes wait, while a
    // count of 0 returns 0.
    EXPECT_EQ(Serial_read(&ecuPort, buffer, -1), -1);
    EXPECT_EQ(Serial_write(&ecuPort, buffer, -1), -1);
    EXPECT_EQ(Serial_read(&ecuPort, buffer, 0), 0);
}

}  // namespace
