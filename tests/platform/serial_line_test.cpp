// Line settings reach the kernel's termios as asked, and records the
// layer cannot honour are refused before the line is touched.
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "ecu/serial_port.h"
#include "platform/serial_line_internal.h"
#include "tests/platform/serial_pty_fixture.h"

namespace {

// A raw line of 8 data bits, no parity and one stop bit at the given rate, with DTR on and RTS
// off, and its length set to the record's size. The tests change single fields of it.
SerialLineSettings plainLine(uint32_t rate)
{
    SerialLineSettings line = {};
    line.length = sizeof line;
    line.BaudRate = rate;
    line.fBinary = 1;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    return line;
}

// The fixture opens COM2 before each test. apply() reads the kernel's termios back into applied.
// An ASSERT failing inside apply() ends only that helper, not the calling test.
struct LineSettingsTest : PtyLineTest {
    struct termios applied = {};

    void SetUp() override
    {
        PtyLineTest::SetUp();
        openCom2();
    }
    void apply(const SerialLineSettings &line)
    {
        ASSERT_EQ(SerialDevice_applyLineSettings(handle, &line), 1) << strerror(errno);
        ASSERT_EQ(tcgetattr(handle, &applied), 0);
    }
};

TEST_F(LineSettingsTest, EveryRateOfTheBaudTableApplies)
{
    // Every rate the port layer can ask for.
    for (uint32_t rate : serialBaudRates) {
        SCOPED_TRACE(rate);
        apply(plainLine(rate));
        // TestLine_rate reads c_ospeed through termios2, so rates with no B constant are checked
        // as well.
        EXPECT_EQ(TestLine_rate(handle), rate);
    }
}

TEST_F(LineSettingsTest, PlainLineIsRawEightNoneOne)
{
    apply(plainLine(4800));
    EXPECT_EQ(cfgetospeed(&applied), (speed_t)B4800);
    EXPECT_EQ(cfgetispeed(&applied), (speed_t)B4800);
    EXPECT_EQ(applied.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(applied.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line ignore the modem status lines, and CREAD turns the receiver on.
    EXPECT_EQ(applied.c_cflag & (CLOCAL | CREAD), (tcflag_t)(CLOCAL | CREAD));
    EXPECT_EQ(applied.c_iflag & (IXON | IXOFF | INPCK | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(applied.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(applied.c_oflag & OPOST, 0u);
}

// The termios built from a record, before any driver has a say: a pty
// forces 8 data bits and no parity, so framing is checked here.
TEST(LineTermios, FramingParityAndFlowReachTermios)
{
    SerialLineSettings line = plainLine(9600);
    line.ByteSize = 7;
    line.Parity = EVENPARITY;
    line.fParity = 1;
    line.StopBits = TWOSTOPBITS;
    line.fOutX = 1;
    line.fInX = 1;
    line.XonChar = 0x11;
    line.XoffChar = 0x13;
    struct termios tio = {};
    // Flags are preloaded here to show that building the termios clears them rather than adding to
    // what is there.
    tio.c_cflag = CS8 | PARODD | CRTSCTS;  // leftovers to be cleared
    tio.c_iflag = ICRNL | ISTRIP;
    tio.c_lflag = ICANON | ECHO;
    SerialLine_buildTermios(&tio, &line);
    EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS7);
    // Even parity is PARENB with PARODD cleared.
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), (tcflag_t)PARENB);
    // Input parity checking follows fParity.
    EXPECT_NE(tio.c_iflag & INPCK, 0u);
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    // CRTSCTS stays off because neither CTS flow nor an RTS handshake is asked for.
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), (tcflag_t)(IXON | IXOFF));
    EXPECT_EQ(tio.c_iflag & (ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), (tcflag_t)(CLOCAL | CREAD));

    // tio still carries CS7, CSTOPB and IXON/IXOFF from the first record, and each of them must be
    // cleared.
    line = plainLine(9600);
    line.Parity = ODDPARITY;
    line.fParity = 1;
    line.fOutxCtsFlow = 1;
    line.fRtsControl = RTS_CONTROL_HANDSHAKE;
    SerialLine_buildTermios(&tio, &line);
    EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), (tcflag_t)(PARENB | PARODD));
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);

    // Either half of the RTS/CTS handshake turns the flag on.
    line = plainLine(9600);
    // Only the RTS half is set, with fOutxCtsFlow left at 0.
    line.fRtsControl = RTS_CONTROL_HANDSHAKE;
    SerialLine_buildTermios(&tio, &line);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
}

TEST_F(LineSettingsTest, StopBitsAndFlowControlReachTheLine)
{
    // Stop bits and XON/XOFF survive on a pty, so they are checked on the live line.
    SerialLineSettings line = plainLine(9600);
    line.StopBits = TWOSTOPBITS;
    line.fOutX = 1;
    line.fInX = 1;
    line.XonChar = 0x11;
    line.XoffChar = 0x13;
    apply(line);
    EXPECT_NE(applied.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(applied.c_iflag & (IXON | IXOFF), (tcflag_t)(IXON | IXOFF));
    EXPECT_EQ(applied.c_cc[VSTART], 0x11);
    EXPECT_EQ(applied.c_cc[VSTOP], 0x13);

    line = plainLine(9600);
    line.fOutxCtsFlow = 1;
    line.fRtsControl = RTS_CONTROL_HANDSHAKE;
    apply(line);
    EXPECT_EQ(applied.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(applied.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_NE(applied.c_cflag & CRTSCTS, 0u);
}

// A pty accepts a request for 7 bits or parity without complaint and
// keeps 8 bits and no parity: a real driver lacking a mode does the same.
// Bytes would then be garbled, so the read-back turns it into a failure,
// and the line goes back to what it was.
TEST_F(LineSettingsTest, FramingTheDriverSilentlyKeepsIsRefused)
{
    // The line starts at 4800, so any trace of the refused 14400 requests can be told apart.
    apply(plainLine(4800));
    SerialLineSettings sevenBits = plainLine(14400);
    sevenBits.ByteSize = 7;
    SerialLineSettings evenParity = plainLine(14400);
    evenParity.Parity = EVENPARITY;
    evenParity.fParity = 1;
    for (const SerialLineSettings &line : {sevenBits, evenParity}) {
        errno = 0;
        EXPECT_EQ(SerialDevice_applyLineSettings(handle, &line), 0);
        EXPECT_EQ(errno, EINVAL);
        struct termios now;
        ASSERT_EQ(tcgetattr(handle, &now), 0);
        // The rate is back at 4800, so the failed apply put the old settings back instead of
        // leaving the new rate in place.
        EXPECT_EQ(TestLine_rate(handle), 4800u);
        EXPECT_EQ(now.c_cflag & CSIZE, (tcflag_t)CS8);
    }
}

TEST_F(LineSettingsTest, UnusableRecordsAreRefusedAndLineKept)
{
    apply(plainLine(4800));
    struct Case {
        const char *what;
        void (*spoil)(SerialLineSettings *);
    };
    const Case cases[] = {
        {"length short", [](SerialLineSettings *l) { l->length = sizeof *l - 1; }},
        {"length zero", [](SerialLineSettings *l) { l->length = 0; }},
        {"rate 0 (would hang up)", [](SerialLineSettings *l) { l->BaudRate = 0; }},
        {"not binary", [](SerialLineSettings *l) { l->fBinary = 0; }},
        {"9 data bits", [](SerialLineSettings *l) { l->ByteSize = 9; }},
        {"0 data bits", [](SerialLineSettings *l) { l->ByteSize = 0; }},
        {"mark parity", [](SerialLineSettings *l) { l->Parity = 3; }},
        {"1.5 stop bits", [](SerialLineSettings *l) { l->StopBits = 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each spoilt record also asks for 115200 and 7 bits, so applying any part of it would
        // show in the rate or in CSIZE.
        SerialLineSettings line = plainLine(115200);
        line.ByteSize = 7;
        c.spoil(&line);
        errno = 0;
        EXPECT_EQ(SerialDevice_applyLineSettings(handle, &line), 0);
        EXPECT_EQ(errno, EINVAL);
        struct termios now;
        ASSERT_EQ(tcgetattr(handle, &now), 0);
        EXPECT_EQ(cfgetospeed(&now), (speed_t)B4800);
        EXPECT_EQ(now.c_cflag & CSIZE, (tcflag_t)CS8);
    }
    errno = 0;
    // A null record is refused in the same way.
    EXPECT_EQ(SerialDevice_applyLineSettings(handle, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
