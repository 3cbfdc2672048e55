// The adapter's replies, sorted by the texts its data sheet lists, and the
// hex lines of its data turned into messages of bytes.
#include "ecu/elm327_answers.h"

#include <cctype>
#include <cstring>

static int Elm327Answers_has(const std::string &line, const char *text)
{
    return line.find(text) != std::string::npos;
}

// Lines that only tell progress: the protocol search and a K-line bus's
// successful initialisation.
static int Elm327Answers_isProgress(const std::string &line)
{
    return Elm327Answers_has(line, "SEARCHING") ||
           (Elm327Answers_has(line, "BUS INIT") && !Elm327Answers_has(line, "ERROR"));
}

static int Elm327Answers_isHex(const std::string &text)
{
    if (text.empty())
        return 0;
    for (char c : text)
        if (!isxdigit((unsigned char)c))
            return 0;
    return 1;
}

// Data without the spaces an adapter that ignored ATS0 puts between bytes.
static std::string Elm327Answers_withoutSpaces(const std::string &line)
{
    std::string packed;
    for (char c : line)
        if (c != ' ')
            packed.push_back(c);
    return packed;
}

// A line of data: hex, or a segment "n:hex" of a long message.
static int Elm327Answers_isDataLine(const std::string &spaced)
{
    std::string line = Elm327Answers_withoutSpaces(spaced);
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return Elm327Answers_isHex(line);
    return colon == 1 && isxdigit((unsigned char)line[0]) && Elm327Answers_isHex(line.substr(2));
}

// The outcome one line stands for; ELM327_DATA for data and progress.
static int Elm327Answers_lineOutcome(const std::string &line)
{
    if (Elm327Answers_has(line, "LV RESET") || Elm327Answers_has(line, "ERR94") ||
        Elm327Answers_has(line, "ELM327"))
        return ELM327_ADAPTER_RESET;
    if (Elm327Answers_has(line, "UNABLE TO CONNECT") || Elm327Answers_has(line, "CAN ERROR") ||
        (Elm327Answers_has(line, "BUS INIT") && Elm327Answers_has(line, "ERROR")))
        return ELM327_CAR_SILENT;
    if (Elm327Answers_has(line, "STOPPED") || Elm327Answers_has(line, "BUFFER FULL") ||
        Elm327Answers_has(line, "ERROR") || Elm327Answers_has(line, "BUS BUSY") ||
        line.compare(0, 3, "ERR") == 0)
        return ELM327_REQUEST_FAILED;
    if (line == "NO DATA")
        return ELM327_NO_DATA;
    if (line == "?")
        return ELM327_NOT_UNDERSTOOD;
    if (Elm327Answers_isProgress(line) || Elm327Answers_isDataLine(line))
        return ELM327_DATA;
    return ELM327_JUNK;
}

// The outcomes in the order in which one wins over another in a reply of
// several lines: a reset undoes everything, a silent car outlasts the
// request, a failed or unreadable line spoils the data beside it.
static const int ELM327_OUTCOME_RANK[] = {
    ELM327_ADAPTER_RESET, ELM327_CAR_SILENT, ELM327_REQUEST_FAILED, ELM327_JUNK,
    ELM327_NOT_UNDERSTOOD, ELM327_NO_DATA, ELM327_DATA,
};

static int Elm327Answers_rank(int outcome)
{
    for (int rank = 0; rank < (int)(sizeof ELM327_OUTCOME_RANK / sizeof ELM327_OUTCOME_RANK[0]); rank++)
        if (ELM327_OUTCOME_RANK[rank] == outcome)
            return rank;
    return 0;
}

int Elm327Answers_outcome(const Elm327Reply *reply, std::string *said)
{
    // No line at all is no answer to the request either.
    int outcome = reply->lines.empty() ? ELM327_JUNK : ELM327_DATA;
    for (const std::string &line : reply->lines) {
        int lineOutcome = Elm327Answers_lineOutcome(line);
        if (Elm327Answers_rank(lineOutcome) < Elm327Answers_rank(outcome)) {
            outcome = lineOutcome;
            if (said != nullptr)
                *said = line;
        }
    }
    return outcome;
}

static int Elm327Answers_hexBytes(const std::string &hex, std::vector<uint8_t> *bytes)
{
    if (hex.size() % 2 != 0 || !Elm327Answers_isHex(hex))
        return 0;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes->push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return 1;
}

// A message longer than one frame: its byte count (3 hex digits), then its
// segments numbered 0, 1, ... F, 0, ..., the last padded.
static int Elm327Answers_segmented(const std::vector<std::string> &lines, size_t first,
                                   std::vector<uint8_t> *message)
{
    size_t byteCount = strtoul(lines[first].c_str(), nullptr, 16);
    unsigned expected = 0;
    size_t next = first + 1;
    while (next < lines.size() && message->size() < byteCount) {
        const std::string &segment = lines[next];
        if (segment.size() < 2 || segment[1] != ':' ||
            (unsigned)strtoul(segment.substr(0, 1).c_str(), nullptr, 16) != expected)
            return 0;
        if (!Elm327Answers_hexBytes(segment.substr(2), message))
            return 0;
        expected = (expected + 1) % 16;
        next++;
    }
    if (message->size() < byteCount || next != lines.size())
        return 0;
    message->resize(byteCount);
    return 1;
}

int Elm327Answers_messages(const Elm327Reply *reply, std::vector<std::vector<uint8_t>> *messages)
{
    std::vector<std::string> lines;
    for (const std::string &line : reply->lines)
        if (!Elm327Answers_isProgress(line))
            lines.push_back(Elm327Answers_withoutSpaces(line));
    messages->clear();
    if (lines.empty())
        return 0;
    if (lines[0].size() == 3 && Elm327Answers_isHex(lines[0])) {
        messages->emplace_back();
        return Elm327Answers_segmented(lines, 0, &messages->back());
    }
    for (const std::string &line : lines) {
        messages->emplace_back();
        if (!Elm327Answers_hexBytes(line, &messages->back()))
            return 0;
    }
    return 1;
}

// The data lengths of mode 01 PIDs 0x00 to 0x63, from SAE J1979's table.
static const uint8_t ELM327_PID_LENGTHS[0x64] = {
    // 0x00..0x0F: bitmap, monitor status, freeze DTC, fuel system, load, coolant,
    // fuel trims, fuel pressure, MAP, engine speed, road speed, timing, intake air
    4, 4, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1,
    // 0x10..0x1F: air flow, throttle, secondary air, O2 sensors present, O2
    // sensors 1-8, OBD standard, O2 sensors present, aux input, run time
    2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2,
    // 0x20..0x2F: bitmap, distance with MIL, fuel rail pressures, O2 sensors
    // 1-8 (wide range), EGR, EGR error, evaporative purge, fuel level
    4, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1,
    // 0x30..0x3F: warm-ups, distance since clear, evap pressure, barometric
    // pressure, O2 sensors 1-8 (current), catalyst temperatures
    1, 2, 2, 1, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2,
    // 0x40..0x4F: bitmap, monitor status, module voltage, absolute load,
    // commanded ratio, relative throttle, ambient air, throttle positions,
    // commanded throttle, run time with MIL, time since clear, maxima
    4, 4, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 4,
    // 0x50..0x5F: maximum air flow, fuel type, ethanol, evap pressures, O2
    // trims, rail pressure, pedal, battery life, oil temperature, injection
    // timing, fuel rate, emission requirements
    4, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 1,
    // 0x60..0x63: bitmap, torque demanded, actual torque, reference torque
    4, 1, 1, 2,
};

int Elm327Answers_dataLength(int pid)
{
    if (pid >= 0 && pid < (int)sizeof ELM327_PID_LENGTHS)
        return ELM327_PID_LENGTHS[pid];
    // The later bitmaps have the same four bytes.
    if (pid >= 0 && pid <= 0xFF && pid % 0x20 == 0)
        return 4;
    return 0;
}

static int Elm327Answers_wasAsked(int pid, const int *asked, int count)
{
    for (int i = 0; i < count; i++)
        if (asked[i] == pid)
            return 1;
    return 0;
}

int Elm327Answers_mode01(const std::vector<uint8_t> &message, const int *asked, int count,
                         std::vector<Elm327PidData> *found)
{
    found->clear();
    if (message.size() < 2 || message[0] != 0x41)
        return 0;
    size_t at = 1;
    while (at < message.size()) {
        int pid = message[at++];
        if (!Elm327Answers_wasAsked(pid, asked, count))
            return 0;
        int length = Elm327Answers_dataLength(pid);
        if (length == 0 && count == 1)
            length = (int)(message.size() - at);
        if (length == 0 || at + length > message.size())
            return 0;
        Elm327PidData data = {pid, {0, 0, 0, 0}, length < 4 ? length : 4};
        memcpy(data.data, &message[at], data.length);
        found->push_back(data);
        at += length;
    }
    return 1;
}
