/*
 * Parses the simulator's command line into an ElmOptions record and prints its usage text.
 * ElmOptions_parse walks the arguments as name and value pairs and hands each pair to
 * parseValueOption. That function dispatches to small parsers that check the text against ranges
 * and formats. The first invalid argument ends parsing with a message. After the loop --link is
 * required, and the personality's defaults fill only the fields still left open. A scalar option
 * given twice keeps its last value, while --pid, --no-pid and @ fault lists accumulate.
 */
#include "elm_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

static const char* const PROGRAM = "elm327-sim";
// Upper bound for every millisecond value: 600000 ms is ten minutes, small enough for the int
// fields.
static const unsigned long MAX_DELAY_MS = 600000ul;
// Upper bound for counts and request numbers, which keeps them within a long.
static const unsigned long MAX_COUNT = 1000000000ul;
// A mode 01 answer carries at most 4 data bytes for one PID.
static const size_t MAX_PID_BYTES = 4;

// Indexed by ElmFaultKind, so the order must match the enum; parseFault turns the matching index
// into the kind and ElmOptions_faultName reads it back.
static const char* const FAULT_NAMES[ELM_FAULT_KIND_COUNT] = {
    "no-data", "bus-init", "can-error", "stopped", "buffer-full", "data-error", "rx-error", "junk", "nul",
};

// Defaults of each personality: protocol search, and ECU answer time from
// the request to the first byte of the answer.
struct PersonalityDefaults {
    const char* name;
    int searchDelayMs;
    int answerMinMs;
    int answerMaxMs;
};

// Row order must match ElmPersonality: parsePersonality returns the row index as the enum value
// and ElmOptions_applyDefaults indexes with it.
static const PersonalityDefaults PERSONALITIES[] = {
    {"can", 1500, 10, 30},
    {"kline", 3000, 80, 120},
    {"clone", 1500, 10, 30},
};

const char* ElmOptions_faultName(ElmFaultKind kind)
{
    // Precondition: kind lies in 0 to ELM_FAULT_KIND_COUNT - 1; there is no bounds check.
    return FAULT_NAMES[kind];
}

void ElmOptions_applyDefaults(ElmOptions* options)
{
    // Only fields still at -1 take the personality's values, e.g. --personality kline alone gives
    // a search delay of 3000 and answers in 80 to 120 ms.
    const PersonalityDefaults& defaults = PERSONALITIES[options->personality];
    if (options->searchDelayMs < 0)
        options->searchDelayMs = defaults.searchDelayMs;
    // --answer-delay always sets both bounds, so the lower one alone decides for the pair.
    if (options->answerMinMs < 0) {
        options->answerMinMs = defaults.answerMinMs;
        options->answerMaxMs = defaults.answerMaxMs;
    }
}

// A whole string as an unsigned number in the given base ("0x" allowed for 16).
static int parseUnsigned(const char* text, int base, unsigned long maximum, unsigned long* result)
{
    // A bare "0x" leaves an empty text, which the next test rejects.
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    // strtoul would skip leading white space and accept a sign, so the first character must
    // already be a digit of the base.
    if (text[0] == '\0' || !(base == 16 ? isxdigit((unsigned char)text[0]) : isdigit((unsigned char)text[0])))
        return 0;
    errno = 0;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, base);
    // A stop short of the terminator means trailing text, ERANGE covers overflow of unsigned long,
    // and maximum is the caller's own limit.
    if (errno != 0 || *end != '\0' || value > maximum)
        return 0;
    *result = value;
    return 1;
}

static int parseMs(const char* text, int* result)
{
    unsigned long value = 0;
    // MAX_DELAY_MS bounds the value, which keeps the int cast below in range.
    if (!parseUnsigned(text, 10, MAX_DELAY_MS, &value))
        return 0;
    *result = (int)value;
    return 1;
}

static int parseFraction(const char* text, double* result)
{
    // Only a digit or a point may start, which rules out signs, blanks, inf and nan that strtod
    // would read; 0.25 and .5 pass, 1.5 fails the range test.
    if (text[0] == '\0' || !(isdigit((unsigned char)text[0]) || text[0] == '.'))
        return 0;
    errno = 0;
    char* end = nullptr;
    double value = strtod(text, &end);
    // The negated range test also rejects NaN.
    if (errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 1.0))
        return 0;
    *result = value;
    return 1;
}

// "MIN-MAX" or "MS" of --answer-delay.
static int parseRange(const char* text, int* low, int* high)
{
    std::string whole(text);
    size_t dash = whole.find('-');
    // A single number gives a range of width zero: 20 means 20 to 20.
    if (dash == std::string::npos) {
        if (!parseMs(text, low))
            return 0;
        *high = *low;
        return 1;
    }
    // Splits at the first dash: 10-30 gives 10 and 30, while 30-10, 10- and -10 fail.
    return parseMs(whole.substr(0, dash).c_str(), low) && parseMs(whole.substr(dash + 1).c_str(), high) &&
           *low <= *high;
}

// "PP=HEX" of --pid: a PID in hex, then 1 to 4 data bytes as hex digits.
static int parseFixedPid(const char* text, ElmFixedPid* fixed)
{
    std::string whole(text);
    size_t equals = whole.find('=');
    if (equals == std::string::npos)
        return 0;
    unsigned long pid = 0;
    std::string data = whole.substr(equals + 1);
    // Example 0C=1AF8: PID 0x0C and four hex digits, so two bytes 1A F8; an odd digit count or
    // more than 8 digits fails, and the PID may carry 0x.
    if (!parseUnsigned(whole.substr(0, equals).c_str(), 16, 0xFF, &pid) || data.empty() || data.size() % 2 != 0 ||
        data.size() / 2 > MAX_PID_BYTES)
        return 0;
    fixed->pid = (uint8_t)pid;
    fixed->bytes.clear();
    // Each pair is parsed on its own, so a pair like 1G fails; the caller stores fixed only on
    // success.
    for (size_t i = 0; i < data.size(); i += 2) {
        unsigned long byte = 0;
        if (!parseUnsigned(data.substr(i, 2).c_str(), 16, 0xFF, &byte))
            return 0;
        fixed->bytes.push_back((uint8_t)byte);
    }
    return 1;
}

// "N,M,..." of a fault's request list.
static int parseRequestList(const char* text, std::vector<long>* requests)
{
    std::string rest(text);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string item = rest.substr(0, comma);
        unsigned long number = 0;
        // Requests are counted from 1, so 0 is refused; 3,5 appends 3 and 5 after any list from an
        // earlier --fault of the same kind.
        if (!parseUnsigned(item.c_str(), 10, MAX_COUNT, &number) || number == 0)
            return 0;
        requests->push_back((long)number);
        if (comma == std::string::npos)
            break;
        rest = rest.substr(comma + 1);
        // A trailing comma fails here; a leading or doubled comma fails as an empty item in
        // parseUnsigned.
        if (rest.empty())
            return 0;
    }
    return !requests->empty();
}

// "KIND:RATE" or "KIND@N,M,..." of --fault.
static int parseFault(const char* text, ElmOptions* options)
{
    std::string whole(text);
    // The first : or @ decides the form: no-data:0.1 sets a rate, junk@2,7 adds requests 2 and 7.
    size_t split = whole.find_first_of(":@");
    if (split == std::string::npos)
        return 0;
    std::string name = whole.substr(0, split);
    for (int kind = 0; kind < ELM_FAULT_KIND_COUNT; kind++) {
        // Names must match exactly; an unknown kind falls through to return 0.
        if (name != FAULT_NAMES[kind])
            continue;
        ElmFaultPlan* plan = &options->faults[kind];
        const char* value = text + split + 1;
        // The : form replaces the kind's rate, while the @ form appends to its request list.
        return whole[split] == ':' ? parseFraction(value, &plan->rate) : parseRequestList(value, &plan->requests);
    }
    return 0;
}

static int parsePersonality(const char* text, ElmPersonality* personality)
{
    // Three is the row count of PERSONALITIES.
    for (int i = 0; i < 3; i++)
        if (strcmp(text, PERSONALITIES[i].name) == 0) {
            *personality = (ElmPersonality)i;
            return 1;
        }
    return 0;
}

static int parseCount(const char* text, long* result)
{
    unsigned long value = 0;
    // Zero is the "never" value of resetAfter and hangupAfter, so it cannot be given here.
    if (!parseUnsigned(text, 10, MAX_COUNT, &value) || value == 0)
        return 0;
    *result = (long)value;
    return 1;
}

// Handles one option that takes a value. Returns 1 when it was valid.
static int parseValueOption(const char* name, const char* value, ElmOptions* options)
{
    unsigned long number = 0;
    // The path is stored before the check, but an empty one still makes parsing fail.
    if (strcmp(name, "--link") == 0 || strcmp(name, "--log") == 0) {
        (strcmp(name, "--link") == 0 ? options->linkPath : options->logPath) = value;
        return value[0] != '\0';
    }
    if (strcmp(name, "--personality") == 0)
        return parsePersonality(value, &options->personality);
    if (strcmp(name, "--baud") == 0) {
        // The 1000000 bound only limits parseUnsigned; only the two listed rates are taken.
        if (!parseUnsigned(value, 10, 1000000, &number) || (number != 38400 && number != 9600))
            return 0;
        options->baud = (int)number;
        return 1;
    }
    if (strcmp(name, "--reset-delay") == 0)
        return parseMs(value, &options->resetDelayMs);
    if (strcmp(name, "--search-delay") == 0)
        return parseMs(value, &options->searchDelayMs);
    if (strcmp(name, "--answer-delay") == 0)
        return parseRange(value, &options->answerMinMs, &options->answerMaxMs);
    if (strcmp(name, "--response-wait") == 0)
        return parseMs(value, &options->responseWaitMs);
    if (strcmp(name, "--pid") == 0) {
        ElmFixedPid fixed{};
        if (!parseFixedPid(value, &fixed))
            return 0;
        options->fixedPids.push_back(fixed);
        return 1;
    }
    if (strcmp(name, "--no-pid") == 0) {
        // PID 0 and every multiple of 0x20 are refused.
        if (!parseUnsigned(value, 16, 0xFF, &number) || number == 0 || number % 0x20 == 0)
            return 0;
        options->missingPids.push_back((uint8_t)number);
        return 1;
    }
    if (strcmp(name, "--fault") == 0)
        return parseFault(value, options);
    if (strcmp(name, "--ignition-off") == 0) {
        // "signal" sets only the flag and a number sets only ignitionOffMs, so a later number does
        // not clear an earlier "signal".
        if (strcmp(value, "signal") == 0) {
            options->ignitionOffUntilSignal = true;
            return 1;
        }
        if (!parseUnsigned(value, 10, MAX_DELAY_MS, &number))
            return 0;
        options->ignitionOffMs = (long)number;
        return 1;
    }
    if (strcmp(name, "--reset-after") == 0)
        return parseCount(value, &options->resetAfter);
    if (strcmp(name, "--hangup-after") == 0)
        return parseCount(value, &options->hangupAfter);
    if (strcmp(name, "--return-after") == 0) {
        if (!parseUnsigned(value, 10, MAX_DELAY_MS, &number))
            return 0;
        options->returnAfterMs = (long)number;
        return 1;
    }
    if (strcmp(name, "--seed") == 0) {
        // Any 32-bit value, 0 included, is taken; seedGiven records that one was given, since 0 is
        // also the default.
        if (!parseUnsigned(value, 10, 0xFFFFFFFFul, &number))
            return 0;
        options->seed = (uint32_t)number;
        options->seedGiven = true;
        return 1;
    }
    // -1 tells the caller that the name is unknown, as opposed to 0 for a bad value.
    return -1;   // not an option of this program
}

int ElmOptions_parse(int argc, char** argv, ElmOptions* options)
{
    for (int i = 1; i < argc; i++) {
        const char* name = argv[i];
        // Every option takes a value, so a name without -- or an option in the last position stops
        // parsing.
        if (strncmp(name, "--", 2) != 0 || i + 1 >= argc) {
            fprintf(stderr, "%s: unknown argument or missing value: '%s'\n", PROGRAM, name);
            return 0;
        }
        // The value is consumed before the name is checked, so an unknown option also takes its
        // next argument with it.
        const char* value = argv[++i];
        int valid = parseValueOption(name, value, options);
        if (valid < 0) {
            fprintf(stderr, "%s: unknown argument '%s'\n", PROGRAM, name);
            return 0;
        }
        if (valid == 0) {
            fprintf(stderr, "%s: invalid value for %s: '%s'\n", PROGRAM, name, value);
            return 0;
        }
    }
    // --link has no default, so it is the one required option.
    if (options->linkPath.empty()) {
        fprintf(stderr, "%s: --link PATH is required\n", PROGRAM);
        return 0;
    }
    // Defaults go in last so that they never override an explicit value.
    ElmOptions_applyDefaults(options);
    return 1;
}

void ElmOptions_printUsage(FILE* stream, const char* programName)
{
    fprintf(stream,
            "usage: %s --link PATH [--log FILE] [--personality can|kline|clone] [--baud 38400|9600]\n"
            "       [--reset-delay MS] [--search-delay MS] [--answer-delay MIN-MAX] [--response-wait MS]\n"
            "       [--pid PP=HEX]... [--no-pid PP]... [--fault KIND:RATE | --fault KIND@N,M,...]...\n"
            "       [--ignition-off MS|signal] [--reset-after N] [--hangup-after N] [--return-after MS]\n"
            "       [--seed N]\n"
            "\n"
            "Simulates an ELM327 OBD-II adapter and the car behind it on a pseudo-terminal.\n"
            "  --link PATH          publish the terminal's slave side as symbolic link PATH\n"
            "  --log FILE           log every command line received and every ECU answer\n"
            "  --personality P      can: genuine adapter, CAN car (ISO 15765-4, 11 bit, 500 kbit/s),\n"
            "                       several PIDs per request; kline: genuine adapter, ISO 9141-2 car,\n"
            "                       one PID per request (more: NO DATA), slow answers; clone: a clone\n"
            "                       on a CAN car answering ? to ATDPN and to requests of several PIDs\n"
            "                       (default can)\n"
            "  --baud B             pace the bytes sent as at B baud: 38400 (default) or 9600\n"
            "  --reset-delay MS     ATZ answers after MS ms (default 500)\n"
            "  --search-delay MS    the first OBD answer comes MS ms after SEARCHING...\n"
            "                       (default 1500; kline 3000)\n"
            "  --answer-delay MIN-MAX\n"
            "                       each ECU answer takes MIN to MAX ms, at random (default 10-30;\n"
            "                       kline 80-120)\n"
            "  --response-wait MS   without a response count after a request the adapter waits MS ms\n"
            "                       for further ECUs before its prompt (default 0)\n"
            "  --pid PP=HEX         mode 01 PID PP (hex) is supported and answers the data bytes HEX\n"
            "                       (1 to 4 bytes as hex digits, e.g. 0C=1AF8); wins over the drive\n"
            "  --no-pid PP          the car lacks PID PP (hex), e.g. 33\n"
            "  --fault KIND:RATE    answer that share of OBD requests with the fault (0 to 1)\n"
            "  --fault KIND@N,M,... answer OBD requests N, M, ... (counted from 1) with the fault\n"
            "                       KIND: no-data, bus-init, can-error, stopped, buffer-full,\n"
            "                       data-error, rx-error (a data byte changed, then <DATA ERROR or\n"
            "                       <RX ERROR), junk (random bytes before the answer), nul (NUL bytes\n"
            "                       among a sound answer)\n"
            "  --ignition-off MS|signal\n"
            "                       UNABLE TO CONNECT until MS ms after the start, or until SIGUSR1;\n"
            "                       SIGUSR1 switches the ignition on in any case\n"
            "  --reset-after N      the adapter resets itself (LV RESET) in place of OBD answer N,\n"
            "                       back to its defaults\n"
            "  --hangup-after N     close the line after answering the N-th command line; the link\n"
            "                       goes with it\n"
            "  --return-after MS    MS ms after a hangup, publish a new line at the same link\n"
            "  --seed N             seed for the random answer times and faults\n",
            programName);
}
