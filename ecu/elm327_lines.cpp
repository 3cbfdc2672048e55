// Reading the adapter's replies byte by byte until the prompt: one read per
// byte, each bounded by what is left of the reply's time-out, so that the
// reply is taken the moment its prompt arrives.
#include "ecu/elm327_lines.h"

#include <cctype>
#include <cstring>

#include "platform/clock.h"

// One byte's wait; the reply's own time-out bounds the whole.
static const uint32_t ELM327_BYTE_WAIT_MS = 50;

static int Elm327Lines_waitForByte(SerialPort *port, uint32_t waitMs, char *byte)
{
    SerialTimeouts timeouts = {0, 0, waitMs, 0, 1000};
    if (!SerialDevice_applyTimeouts(port->handle, &timeouts))
        return -1;
    return Serial_read(port, byte, 1);
}

// The command as the adapter echoes it, for comparison with a line: the
// adapter keeps the characters as typed, so upper case and without spaces
// on both sides.
static std::string Elm327Lines_normalised(const std::string &text)
{
    std::string plain;
    for (char c : text)
        if (c != ' ')
            plain.push_back((char)toupper((unsigned char)c));
    return plain;
}

static void Elm327Lines_endLine(std::string *line, const char *command, Elm327Reply *reply)
{
    if (line->empty())
        return;
    // The echo, when echo is on (before ATE0 and after the adapter reset
    // itself), is the first line of the reply.
    int isEcho = reply->lines.empty() && command != nullptr &&
                 Elm327Lines_normalised(*line) == Elm327Lines_normalised(command);
    if (!isEcho)
        reply->lines.push_back(*line);
    line->clear();
}

int Elm327Lines_readToPrompt(SerialPort *port, const char *command, int timeoutMs, Elm327Reply *reply)
{
    reply->lines.clear();
    std::string line;
    uint32_t start = Platform_tickCount();
    for (;;) {
        uint32_t waited = Platform_tickCount() - start;
        if (waited >= (uint32_t)timeoutMs) {
            Elm327Lines_endLine(&line, command, reply);
            return ELM327_LINES_TIMEOUT;
        }
        uint32_t left = (uint32_t)timeoutMs - waited;
        char byte = 0;
        int got = Elm327Lines_waitForByte(port, left < ELM327_BYTE_WAIT_MS ? left : ELM327_BYTE_WAIT_MS, &byte);
        if (got < 0)
            return ELM327_LINES_LOST;
        if (got == 0 || byte == '\0' || byte == '\n')
            continue;
        if (byte == '>') {
            Elm327Lines_endLine(&line, command, reply);
            return ELM327_LINES_OK;
        }
        if (byte == '\r')
            Elm327Lines_endLine(&line, command, reply);
        else
            line.push_back(byte);
    }
}

int Elm327Lines_command(SerialPort *port, const char *command, int timeoutMs, Elm327Reply *reply)
{
    std::string text = std::string(command) + "\r";
    int32_t length = (int32_t)text.size();
    int32_t written = Serial_write(port, text.data(), length);
    if (written != length) {
        reply->lines.clear();
        return written < 0 ? ELM327_LINES_LOST : ELM327_LINES_TIMEOUT;
    }
    return Elm327Lines_readToPrompt(port, command, timeoutMs, reply);
}

void Elm327Lines_dropInput(SerialPort *port)
{
    Serial_purgeInput(port);
}
