// The adapter's start-up conversation: reset and settings, the search for
// the car's protocol, the protocol found, the adapter's identity and the
// car's supported-PID bitmaps.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ecu/elm327_answers.h"
#include "ecu/elm327_internal.h"
#include "ecu/elm327_lines.h"
#include "ecu/elm327_pids.h"
#include "platform/clock.h"
#include "telemetry/channels.h"

// ATZ takes the adapter about a second; the protocol search several
// seconds more on an older car, trying protocol after protocol.
static const int ELM327_RESET_TIMEOUT_MS = 5000;
static const int ELM327_SETTING_TIMEOUT_MS = 2000;
static const int ELM327_SEARCH_TIMEOUT_MS = 20000;
static const int ELM327_REQUEST_TIMEOUT_MS = 3000;

// The settings after the reset: echo, line feeds, spaces and headers off,
// then the automatic protocol search. A clone that lacks one of them
// answers ?; the link goes on without it (the reply parser also takes
// spaces in data).
static const char *const ELM327_SETTINGS[] = {"ATE0", "ATL0", "ATS0", "ATH0", "ATSP0"};

static int Elm327Startup_baudIndex(uint32_t baud)
{
    for (int i = 0; i < SERIAL_BAUD_RATE_COUNT; i++)
        if (serialBaudRates[i] == baud)
            return i;
    return -1;
}

static int Elm327Startup_saidIdentity(const Elm327Reply &reply)
{
    for (const std::string &line : reply.lines)
        if (line.find("ELM") != std::string::npos)
            return 1;
    return 0;
}

int Elm327Startup_openAt(Elm327Link *elm, const char *devicePath, uint32_t baud)
{
    elm->port = ecuPort;
    elm->port.baudIndex = Elm327Startup_baudIndex(baud);
    if (!Serial_openPath(&elm->port, devicePath))
        return ELM327_STARTUP_LOST;
    elm->baud = baud;
    Elm327Reply reply;
    int result = Elm327Lines_command(&elm->port, "ATZ", ELM327_RESET_TIMEOUT_MS, &reply);
    if (result == ELM327_LINES_LOST)
        return ELM327_STARTUP_LOST;
    if (result != ELM327_LINES_OK || !Elm327Startup_saidIdentity(reply))
        return ELM327_STARTUP_NO_ADAPTER;
    return ELM327_STARTUP_DONE;
}

int Elm327Startup_setUpAdapter(Elm327Link *elm, int reset)
{
    Elm327Reply reply;
    elm->adapterReady = 0;
    elm->carAnswering = 0;
    int result = ELM327_LINES_OK;
    if (reset) {
        Elm327Lines_dropInput(&elm->port);
        result = Elm327Lines_command(&elm->port, "ATZ", ELM327_RESET_TIMEOUT_MS, &reply);
    }
    for (const char *setting : ELM327_SETTINGS) {
        if (result == ELM327_LINES_LOST)
            return ELM327_STARTUP_LOST;
        result = Elm327Lines_command(&elm->port, setting, ELM327_SETTING_TIMEOUT_MS, &reply);
    }
    if (result == ELM327_LINES_LOST)
        return ELM327_STARTUP_LOST;
    elm->adapterReady = 1;
    return ELM327_STARTUP_DONE;
}

// "6" or "A6": the protocol number, after the A of an automatic choice.
static char Elm327Startup_protocolDigit(const std::string &protocol)
{
    if (protocol.size() == 2 && protocol[0] == 'A')
        return protocol[1];
    return protocol.size() == 1 ? protocol[0] : '\0';
}

static const char *Elm327Startup_protocolName(char digit)
{
    switch (digit) {
    case '1': return "SAE J1850 PWM";
    case '2': return "SAE J1850 VPW";
    case '3': return "ISO 9141-2";
    case '4': return "ISO 14230-4 KWP, 5 baud init";
    case '5': return "ISO 14230-4 KWP, fast init";
    case '6': return "ISO 15765-4 CAN 11/500";
    case '7': return "ISO 15765-4 CAN 29/500";
    case '8': return "ISO 15765-4 CAN 11/250";
    case '9': return "ISO 15765-4 CAN 29/250";
    case 'A': return "SAE J1939 CAN 29/250";
    case 'B': return "user CAN 1";
    case 'C': return "user CAN 2";
    default: return nullptr;
    }
}

// Several PIDs in one request are an ISO 15765-4 (CAN) feature; a K-line
// or J1850 car answers NO DATA to them. When the adapter does not tell its
// protocol, several are tried, and its ? to them moves to one at a time.
static int Elm327Startup_formFor(const std::string &protocol)
{
    char digit = Elm327Startup_protocolDigit(protocol);
    if (digit == '\0' || (digit >= '6' && digit <= '9') || (digit >= 'A' && digit <= 'C'))
        return ELM327_FORM_SEVERAL_COUNTED;
    return ELM327_FORM_ONE_COUNTED;
}

// Marks the PIDs of one supported-PID bitmap: bit 7 of the first byte is
// the PID after `base`, bit 0 of the last the PID base + 0x20.
static void Elm327Startup_markSupported(Elm327Link *elm, int base, const uint8_t *bitmap)
{
    for (int bit = 0; bit < 32; bit++)
        if (bitmap[bit / 8] & (0x80 >> (bit % 8)))
            elm->supported[base + 1 + bit] = 1;
}

// Every ECU that answers adds its PIDs.
static int Elm327Startup_takeBitmaps(Elm327Link *elm, const Elm327Reply &reply, int base)
{
    std::vector<std::vector<uint8_t>> messages;
    if (Elm327Answers_outcome(&reply, nullptr) != ELM327_DATA || !Elm327Answers_messages(&reply, &messages))
        return 0;
    int taken = 0;
    for (const std::vector<uint8_t> &message : messages) {
        std::vector<Elm327PidData> found;
        if (!Elm327Answers_mode01(message, &base, 1, &found))
            continue;
        for (const Elm327PidData &data : found)
            Elm327Startup_markSupported(elm, base, data.data);
        taken = 1;
    }
    return taken;
}

// The bitmaps after the first, each only where the one before says it is
// there: a channel of one's own may read any mode 01 PID.
static int Elm327Startup_readMoreBitmaps(Elm327Link *elm)
{
    for (int base = 0x20; base <= 0xE0 && elm->supported[base]; base += 0x20) {
        char command[8];
        snprintf(command, sizeof command, "01%02X", base);
        Elm327Reply reply;
        if (Elm327Lines_command(&elm->port, command, ELM327_REQUEST_TIMEOUT_MS, &reply) == ELM327_LINES_LOST)
            return ELM327_STARTUP_LOST;
        Elm327Startup_takeBitmaps(elm, reply, base);
    }
    return ELM327_STARTUP_DONE;
}

// The adapter's answer to an AT query, or empty for ? or nothing.
static int Elm327Startup_ask(Elm327Link *elm, const char *command, std::string *answer)
{
    Elm327Reply reply;
    int result = Elm327Lines_command(&elm->port, command, ELM327_SETTING_TIMEOUT_MS, &reply);
    if (result == ELM327_LINES_LOST)
        return ELM327_STARTUP_LOST;
    answer->clear();
    if (result == ELM327_LINES_OK && !reply.lines.empty() && reply.lines[0] != "?")
        *answer = reply.lines[0];
    return ELM327_STARTUP_DONE;
}

static void Elm327Startup_printProtocolLine(Elm327Link *elm)
{
    const char *identity = elm->identity.empty() ? "ELM327 adapter" : elm->identity.c_str();
    const char *name = Elm327Startup_protocolName(Elm327Startup_protocolDigit(elm->protocol));
    if (name != nullptr)
        printf("%s at %u baud, protocol %s (%s)\n", identity, elm->baud, elm->protocol.c_str(), name);
    else
        printf("%s at %u baud, protocol not told by the adapter\n", identity, elm->baud);
    fflush(stdout);
}

// The barometric pressure, read now and then by the link; 0x33's one byte
// in kPa, 10 millibar each.
static int Elm327Startup_readBaro(Elm327Link *elm)
{
    Elm327Reply reply;
    if (Elm327Lines_command(&elm->port, "0133", ELM327_REQUEST_TIMEOUT_MS, &reply) == ELM327_LINES_LOST)
        return ELM327_STARTUP_LOST;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<Elm327PidData> found;
    const int baro = ELM327_PID_BARO;
    if (Elm327Answers_outcome(&reply, nullptr) == ELM327_DATA && Elm327Answers_messages(&reply, &messages) &&
        Elm327Answers_mode01(messages[0], &baro, 1, &found) && !found.empty()) {
        elm->baroMillibar = found[0].data[0] * 10;
        elm->baroRead = 1;
        elm->baroReadMs = Platform_tickCount();
    }
    return ELM327_STARTUP_DONE;
}

int Elm327Startup_findCar(Elm327Link *elm, std::string *said)
{
    Elm327Reply reply;
    memset(elm->supported, 0, sizeof elm->supported);
    int result = Elm327Lines_command(&elm->port, "0100", ELM327_SEARCH_TIMEOUT_MS, &reply);
    if (result == ELM327_LINES_LOST)
        return ELM327_STARTUP_LOST;
    if (result != ELM327_LINES_OK || !Elm327Startup_takeBitmaps(elm, reply, 0x00)) {
        // No car, or a reply that is no bitmap: either way the car is
        // asked again later; a reply cut short is let finish first.
        if (result != ELM327_LINES_OK)
            Elm327Lines_readToPrompt(&elm->port, nullptr, ELM327_REQUEST_TIMEOUT_MS, &reply);
        said->clear();
        if (Elm327Answers_outcome(&reply, said) == ELM327_DATA || said->empty())
            *said = reply.lines.empty() ? "no answer" : reply.lines.back();
        return ELM327_STARTUP_CAR_SILENT;
    }
    if (Elm327Startup_readMoreBitmaps(elm) == ELM327_STARTUP_LOST ||
        Elm327Startup_ask(elm, "ATDPN", &elm->protocol) == ELM327_STARTUP_LOST ||
        Elm327Startup_ask(elm, "ATI", &elm->identity) == ELM327_STARTUP_LOST)
        return ELM327_STARTUP_LOST;
    if (elm->form == ELM327_FORM_SEVERAL_COUNTED)
        elm->form = Elm327Startup_formFor(elm->protocol);
    Elm327Startup_printProtocolLine(elm);
    Elm327Startup_reportMissing(elm);
    if (elm->supported[ELM327_PID_BARO] && Elm327Startup_readBaro(elm) == ELM327_STARTUP_LOST)
        return ELM327_STARTUP_LOST;
    elm->carAnswering = 1;
    return ELM327_STARTUP_DONE;
}

void Elm327Startup_reportMissing(Elm327Link *elm)
{
    if (elm->missingReported)
        return;
    elm->missingReported = 1;
    for (int channel = 0; channel < TELEMETRY_CHANNEL_COUNT; channel++) {
        int pid = Elm327Pids_forChannel(channel);
        if (pid != ELM327_NO_PID && !elm->supported[pid])
            printf("The car does not report its %s (PID %02X): no readings for it\n",
                   Elm327Pids_channelName(channel), pid);
    }
    if (!elm->supported[ELM327_PID_BARO])
        printf("The car does not report its barometric pressure (PID 33): boost taken against 101.3 kPa\n");
    fflush(stdout);
}
