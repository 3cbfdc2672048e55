// Line settings: a complete SerialLineSettings record turned into termios
// flags, rate and modem lines, then read back to catch settings the
// driver accepted without applying.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/serial_device.h"
#include "platform/serial_internal.h"
#include "platform/serial_line_internal.h"

struct FixedRate {
    uint32_t rate;
    speed_t code;
};

static const FixedRate fixedRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The Bxxx code of a rate, or 0 (B0) when the rate has none.
static speed_t SerialLine_fixedRateCode(uint32_t rate)
{
    for (const FixedRate &entry : fixedRates) {
        if (entry.rate == rate) {
            return entry.code;
        }
    }
    return B0;
}

// Rejects records this layer cannot honour, before touching the device.
// A rate of 0 would mean B0, which on Linux hangs the line up.
int SerialLine_isValid(const SerialLineSettings *line)
{
    if (line->length != sizeof(SerialLineSettings)) {
        return 0;
    }
    // Like Windows, only binary mode is supported: no end-of-file byte.
    if (!line->fBinary || line->BaudRate == 0) {
        return 0;
    }
    if (line->ByteSize < 5 || line->ByteSize > 8) {
        return 0;
    }
    if (line->Parity != NOPARITY && line->Parity != ODDPARITY && line->Parity != EVENPARITY) {
        return 0;
    }
    return line->StopBits == ONESTOPBIT || line->StopBits == TWOSTOPBITS;
}

static tcflag_t SerialLine_sizeFlag(uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

static tcflag_t SerialLine_parityFlags(uint8_t parity)
{
    switch (parity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    default: return 0;
    }
}

// Raw mode: no line editing, echo, signals or byte translation, so every
// byte value passes unchanged.
static void SerialLine_makeRaw(struct termios *tio)
{
    tio->c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                IXON | IXOFF | IXANY | INPCK | IGNPAR);
    tio->c_oflag &= ~(tcflag_t)OPOST;
    tio->c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // VMIN 1, VTIME 0: with O_NONBLOCK an empty queue reads as EAGAIN and
    // a read of 0 bytes means hang-up. (VMIN 0 would make both read 0.)
    tio->c_cc[VMIN] = 1;
    tio->c_cc[VTIME] = 0;
}

// fNull (drop null bytes), fErrorChar/ErrorChar (replace bad bytes),
// fAbortOnError, fTXContinueOnXoff, the DSR flags and EvtChar have no
// termios counterpart and are not applied. XonLim and XoffLim, the queue
// levels at which Windows sends XOFF and XON, have none either: the Linux
// tty layer picks those levels itself.
void SerialLine_buildTermios(struct termios *tio, const SerialLineSettings *line)
{
    SerialLine_makeRaw(tio);
    if (line->fOutX) tio->c_iflag |= IXON;
    if (line->fInX) tio->c_iflag |= IXOFF;
    if (line->fOutX || line->fInX) {
        tio->c_cc[VSTART] = (cc_t)line->XonChar;
        tio->c_cc[VSTOP] = (cc_t)line->XoffChar;
    }
    // Without PARMRK or IGNPAR a byte with a parity error reads as 0.
    if (line->fParity) tio->c_iflag |= INPCK;

    tio->c_cflag &= ~(tcflag_t)(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio->c_cflag |= SerialLine_sizeFlag(line->ByteSize) | SerialLine_parityFlags(line->Parity);
    if (line->StopBits == TWOSTOPBITS) tio->c_cflag |= CSTOPB;
    // Linux ties CTS output flow and RTS input handshake into one flag.
    if (line->fOutxCtsFlow || line->fRtsControl == RTS_CONTROL_HANDSHAKE) tio->c_cflag |= CRTSCTS;
    // CLOCAL: ignore carrier detect, which a three-wire ECU cable lacks.
    tio->c_cflag |= CLOCAL | CREAD;
}

// Ptys and some USB adapters have no modem lines and answer ENOTTY or
// EINVAL; the line works without them, so that is no failure.
static int SerialLine_setModemLine(int fd, int line, int on)
{
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) {
        return 1;
    }
    return errno == ENOTTY || errno == EINVAL;
}

static int SerialLine_applyModemLines(int fd, const SerialLineSettings *line)
{
    if (line->fDtrControl == DTR_CONTROL_ENABLE && !SerialLine_setModemLine(fd, TIOCM_DTR, 1)) {
        return 0;
    }
    if (line->fDtrControl == DTR_CONTROL_DISABLE && !SerialLine_setModemLine(fd, TIOCM_DTR, 0)) {
        return 0;
    }
    if (line->fRtsControl == RTS_CONTROL_DISABLE && !SerialLine_setModemLine(fd, TIOCM_RTS, 0)) {
        return 0;
    }
    if (line->fRtsControl == RTS_CONTROL_ENABLE && !SerialLine_setModemLine(fd, TIOCM_RTS, 1)) {
        return 0;
    }
    return 1;
}

// A real UART divides a clock and lands near, not on, an odd rate; 2 % is
// within what both ends of an asynchronous line tolerate.
static int SerialLine_rateMatches(uint32_t wanted, uint32_t actual)
{
    uint32_t difference = wanted > actual ? wanted - actual : actual - wanted;
    return (uint64_t)difference * 50u <= wanted;
}

// tcsetattr succeeds when any part of the request was applied, so the
// settings that decide whether bytes arrive intact are read back.
static int SerialLine_verify(int fd, const SerialLineSettings *line)
{
    struct termios applied;
    uint32_t rate = 0;
    if (tcgetattr(fd, &applied) == -1 || !SerialBaud_readRate(fd, &rate)) {
        return 0;
    }
    tcflag_t parityMask = PARENB | PARODD | CMSPAR;
    if ((applied.c_cflag & CSIZE) != SerialLine_sizeFlag(line->ByteSize) ||
        (applied.c_cflag & parityMask) != SerialLine_parityFlags(line->Parity) ||
        !SerialLine_rateMatches(line->BaudRate, rate)) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

// Sets termios and rate. Returns 1, or 0 with errno set.
static int SerialLine_applyTermios(int fd, const struct termios *tio, uint32_t rate)
{
    struct termios wanted = *tio;
    speed_t code = SerialLine_fixedRateCode(rate);
    if (code != B0 && (cfsetispeed(&wanted, code) == -1 || cfsetospeed(&wanted, code) == -1)) {
        return 0;
    }
    if (tcsetattr(fd, TCSANOW, &wanted) == -1) {
        return 0;
    }
    if (code == B0 && !SerialBaud_setCustomRate(fd, rate)) {
        return 0;
    }
    return 1;
}

// Like Windows, a refused record leaves the line as it was: the earlier
// settings go back, and the caller sees the errno of the refusal.
static int SerialLine_restore(int fd, const struct termios *previous, uint32_t previousRate)
{
    int refusal = errno;
    tcsetattr(fd, TCSANOW, previous);
    if (SerialLine_fixedRateCode(previousRate) == B0 && previousRate != 0) {
        SerialBaud_setCustomRate(fd, previousRate);
    }
    errno = refusal;
    return 0;
}

int SerialDevice_applyLineSettings(SerialHandle handle, const SerialLineSettings *settings)
{
    struct termios previous;
    uint32_t previousRate = 0;
    if (!SerialDevice_isUsableHandle(handle)) {
        return 0;
    }
    if (settings == nullptr || !SerialLine_isValid(settings)) {
        errno = EINVAL;
        return 0;
    }
    if (tcgetattr(handle, &previous) == -1 || !SerialBaud_readRate(handle, &previousRate)) {
        return 0;
    }
    struct termios tio = previous;
    SerialLine_buildTermios(&tio, settings);
    if (!SerialLine_applyTermios(handle, &tio, settings->BaudRate) ||
        !SerialLine_applyModemLines(handle, settings) || !SerialLine_verify(handle, settings)) {
        return SerialLine_restore(handle, &previous, previousRate);
    }
    return 1;
}
