/*
 * Turns the simulator's command line into a SimOptions. SimOptions_parse walks argv once: bare
 * flags are set directly, while names listed by takesValue consume the next argument and hand it
 * to parseValueOption, which routes it to small parsers for numbers, fractions, N:M pairs and
 * --set/--step specs. Every parser rejects the text unless it is consumed whole and lies within
 * its limit. Any failure stops parsing at once, with a message on stderr. Checks that involve more
 * than one option run only after the loop, so they hold whatever order the options come in.
 */
#include "sim_options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Largest values accepted for the numeric options; anything bigger is surely a typo.
static const unsigned long MAX_ADDRESS = 0xFFFFFFul;   // SSM addresses are 24 bits
// Also bounds --return-after, the millisecond part of --late-once and each --step period.
static const unsigned long MAX_DELAY_MS = 600000ul;
static const unsigned long MAX_CUT = 1000ul;
// Bounds --hangup-after, the first number of both N:M options and the COUNT of --fault-replies.
static const unsigned long MAX_COUNT = 1000000000ul;
// A frame's data size byte holds at most 255: the command, its pad byte and 84 addresses.
static const unsigned long MAX_ADDRESSES_PER_FRAME = 84ul;

// Parses a whole string as an unsigned number: "0x"/"0X" prefix for hexadecimal,
// decimal otherwise (a leading 0 does not mean octal). Returns 1 on success.
static int parseUnsigned(const char* text, unsigned long maximum, unsigned long* result)
{
    int base = 10;
    // For example "0x1F" becomes 31 and "010" becomes 10, while "0x" alone leaves an empty string
    // that the check below refuses.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // strtoul would accept a sign and leading spaces; a number must start with a digit.
    if (text[0] == '\0' || !(base == 16 ? isxdigit((unsigned char)text[0]) : isdigit((unsigned char)text[0])))
        return 0;
    // Cleared first because strtoul sets errno only on overflow (ERANGE). A stale value left by an
    // earlier call could otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, base);
    // The end pointer must reach the terminator, so trailing text such as "12ms" fails. A value
    // above maximum fails rather than being clamped.
    if (errno != 0 || *end != '\0' || value > maximum)
        return 0;
    *result = value;
    return 1;
}

// Parses a fraction from 0 to 1 written in decimal ("0.004", "1", ".5").
static int parseFraction(const char* text, double* result)
{
    // Only a digit or a point may start the text, so signs, spaces, "inf" and "nan" are refused.
    // strtod still takes exponents, so "4e-3" gives 0.004.
    if (text[0] == '\0' || !(isdigit((unsigned char)text[0]) || text[0] == '.'))
        return 0;
    errno = 0;
    char* end = nullptr;
    double value = strtod(text, &end);
    // The range test is written negated so that anything outside 0 to 1 fails. A lone "." leaves
    // end on the point and fails as well.
    if (errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 1.0))
        return 0;
    *result = value;
    return 1;
}

// Parses "N:M" of --late-once and --fault-replies: N from 1, M up to maximum.
static int parseNumberPair(const char* text, unsigned long maximum, long* first, long* second)
{
    // Only the first colon splits the text, so in "1:2:3" the second part "2:3" then fails the
    // whole-string check.
    const char* colon = strchr(text, ':');
    if (colon == nullptr)
        return 0;
    std::string firstText(text, colon - text);
    unsigned long a = 0, b = 0;
    // "3:250" gives 3 and 250. N is capped by MAX_COUNT whatever maximum is. M may be 0 here, and
    // each caller decides whether that is allowed.
    if (!parseUnsigned(firstText.c_str(), MAX_COUNT, &a) || a == 0 || !parseUnsigned(colon + 1, maximum, &b))
        return 0;
    *first = (long)a;
    *second = (long)b;
    return 1;
}

// Parses "ADDR=VALUE" of --set.
static int parseFixedByte(const char* text, SimFixedByte* fixed)
{
    // "0x000123=0x40" fixes address 0x123 to 64. An empty side fails, since parseUnsigned refuses
    // an empty string.
    const char* equals = strchr(text, '=');
    if (equals == nullptr)
        return 0;
    std::string addressText(text, equals - text);
    unsigned long address = 0;
    unsigned long value = 0;
    if (!parseUnsigned(addressText.c_str(), MAX_ADDRESS, &address) || !parseUnsigned(equals + 1, 255, &value))
        return 0;
    fixed->address = (uint32_t)address;
    fixed->value = (uint8_t)value;
    return 1;
}

// Parses "ADDR=V1,V2,PERIOD_MS" of --step.
static int parseStepByte(const char* text, SimStepByte* step)
{
    const char* equals = strchr(text, '=');
    if (equals == nullptr)
        return 0;
    std::string addressText(text, equals - text);
    std::string rest(equals + 1);
    size_t firstComma = rest.find(',');
    // Without a first comma the second search is skipped, so a missing comma and a single comma
    // both end as npos and are refused.
    size_t secondComma = firstComma == std::string::npos ? std::string::npos : rest.find(',', firstComma + 1);
    if (secondComma == std::string::npos)
        return 0;
    std::string evenText = rest.substr(0, firstComma);
    std::string oddText = rest.substr(firstComma + 1, secondComma - firstComma - 1);
    // The period takes everything after the second comma, so "1,2,3,4" leaves "3,4" here and
    // fails.
    std::string periodText = rest.substr(secondComma + 1);
    unsigned long address = 0, evenValue = 0, oddValue = 0, period = 0;
    if (!parseUnsigned(addressText.c_str(), MAX_ADDRESS, &address) || !parseUnsigned(evenText.c_str(), 255, &evenValue) ||
        !parseUnsigned(oddText.c_str(), 255, &oddValue) || !parseUnsigned(periodText.c_str(), MAX_DELAY_MS, &period) ||
        period == 0)
        return 0;
    step->address = (uint32_t)address;
    step->evenValue = (uint8_t)evenValue;
    step->oddValue = (uint8_t)oddValue;
    step->periodMs = (uint32_t)period;
    return 1;
}

static int setFaultMode(SimOptions* options, SimFaultMode mode, const char* name)
{
    // Any mode already set is enough to refuse, so repeating the same flag, as in "--silent
    // --silent", fails too.
    if (options->faultMode != SIM_FAULT_NONE) {
        fprintf(stderr, "ssm-ecu-sim: %s cannot be combined with another of --silent, --echo-only, --garbage\n", name);
        return 0;
    }
    options->faultMode = mode;
    return 1;
}

// Handles one option that takes a value. Returns 1 when it was valid.
static int parseValueOption(const char* name, const char* value, SimOptions* options)
{
    unsigned long number = 0;
    if (strcmp(name, "--link") == 0) {
        // The path is stored before it is checked. An empty value still fails, and the caller then
        // stops parsing.
        options->linkPath = value;
        return value[0] != '\0';
    }
    if (strcmp(name, "--log") == 0) {
        options->logPath = value;
        return value[0] != '\0';
    }
    if (strcmp(name, "--set") == 0) {
        SimFixedByte fixed{};
        if (!parseFixedByte(value, &fixed))
            return 0;
        // Repeated --set options accumulate in order. When two name the same address, the ECU
        // looks from the end, so the later one wins.
        options->fixedBytes.push_back(fixed);
        return 1;
    }
    if (strcmp(name, "--step") == 0) {
        SimStepByte step{};
        if (!parseStepByte(value, &step))
            return 0;
        options->stepBytes.push_back(step);
        return 1;
    }
    if (strcmp(name, "--delay") == 0) {
        if (!parseUnsigned(value, MAX_DELAY_MS, &number))
            return 0;
        // Scalar options just overwrite, so when one is given twice the last value holds. Each
        // maximum fits in an int, so the cast keeps the value.
        options->delayMs = (int)number;
        return 1;
    }
    if (strcmp(name, "--cut") == 0) {
        if (!parseUnsigned(value, MAX_CUT, &number))
            return 0;
        options->cutBytes = (int)number;
        return 1;
    }
    if (strcmp(name, "--hangup-after") == 0) {
        // Zero is refused because hangupAfter keeps 0 for never hanging up.
        if (!parseUnsigned(value, MAX_COUNT, &number) || number == 0)
            return 0;
        options->hangupAfter = (long)number;
        return 1;
    }
    if (strcmp(name, "--return-after") == 0) {
        if (!parseUnsigned(value, MAX_DELAY_MS, &number))
            return 0;
        options->returnAfterMs = (long)number;
        return 1;
    }
    if (strcmp(name, "--late-once") == 0) {
        long delay = 0;
        if (!parseNumberPair(value, MAX_DELAY_MS, &options->lateOnceRead, &delay))
            return 0;
        options->lateOnceMs = (int)delay;
        return 1;
    }
    if (strcmp(name, "--fault-replies") == 0) {
        // The pair parser lets COUNT be 0, so it is refused here, since a range of no replies
        // would shape nothing.
        return parseNumberPair(value, MAX_COUNT, &options->faultFirstRead, &options->faultReadCount) &&
               options->faultReadCount > 0;
    }
    if (strcmp(name, "--max-addresses") == 0) {
        // Zero is refused because maxAddresses keeps 0 for no limit. --single-only writes the same
        // field, so whichever comes last decides.
        if (!parseUnsigned(value, MAX_ADDRESSES_PER_FRAME, &number) || number == 0)
            return 0;
        options->maxAddresses = (size_t)number;
        return 1;
    }
    if (strcmp(name, "--corrupt") == 0)
        return parseFraction(value, &options->corruptFraction);
    if (strcmp(name, "--seed") == 0) {
        // Any 32-bit value is allowed. seedGiven records that a seed was given at all, so an
        // explicit 0 can be told apart from none.
        if (!parseUnsigned(value, 0xFFFFFFFFul, &number))
            return 0;
        options->seed = (uint32_t)number;
        options->seedGiven = true;
        return 1;
    }
    return 0;
}

static int takesValue(const char* name)
{
    // Must list exactly the names parseValueOption handles. A name left out here is reported as
    // unknown, and a listed name handled nowhere there is reported as an invalid value.
    static const char* const names[] = {"--link",         "--log",          "--set",       "--step",
                                        "--delay",        "--cut",          "--hangup-after", "--return-after",
                                        "--late-once",    "--fault-replies", "--seed",   "--max-addresses",
                                        "--corrupt"};
    for (const char* candidate : names)
        if (strcmp(name, candidate) == 0)
            return 1;
    return 0;
}

int SimOptions_parse(int argc, char** argv, SimOptions* options)
{
    for (int i = 1; i < argc; i++) {
        const char* name = argv[i];
        if (strcmp(name, "--silent") == 0) {
            if (!setFaultMode(options, SIM_FAULT_SILENT, name))
                return 0;
        } else if (strcmp(name, "--echo-only") == 0) {
            if (!setFaultMode(options, SIM_FAULT_ECHO_ONLY, name))
                return 0;
        } else if (strcmp(name, "--garbage") == 0) {
            if (!setFaultMode(options, SIM_FAULT_GARBAGE, name))
                return 0;
        } else if (strcmp(name, "--pace-4800") == 0) {
            options->pace4800 = true;
        } else if (strcmp(name, "--single-only") == 0) {
            // An older ECU: one address per read request and no more.
            options->maxAddresses = 1;
        } else if (takesValue(name)) {
            if (i + 1 >= argc) {
                fprintf(stderr, "ssm-ecu-sim: %s needs a value\n", name);
                return 0;
            }
            // The next argument is taken as the value whatever it looks like, so "--log --silent"
            // names the log file --silent. Advancing i keeps it from being read again as an
            // option.
            const char* value = argv[++i];
            if (!parseValueOption(name, value, options)) {
                fprintf(stderr, "ssm-ecu-sim: invalid value for %s: '%s'\n", name, value);
                return 0;
            }
        } else {
            fprintf(stderr, "ssm-ecu-sim: unknown argument '%s'\n", name);
            return 0;
        }
    }
    // Checked after the loop because --link may appear anywhere. An empty path was already refused
    // when it was parsed.
    if (options->linkPath.empty()) {
        fprintf(stderr, "ssm-ecu-sim: --link PATH is required\n");
        return 0;
    }
    // The echo leaves before a request is known, so silence cannot be kept
    // to some requests.
    if (options->faultFirstRead > 0 && options->faultMode == SIM_FAULT_SILENT) {
        // This runs after the loop, so it catches the pair in either order, while clashes between
        // fault modes are reported by setFaultMode as they happen.
        fprintf(stderr, "ssm-ecu-sim: --fault-replies cannot be combined with --silent\n");
        return 0;
    }
    return 1;
}

void SimOptions_printUsage(FILE* stream, const char* programName)
{
    // The stream is a parameter, so the same text can go wherever the caller picks, such as stderr
    // after SimOptions_parse fails.
    fprintf(stream,
            "usage: %s --link PATH [--log FILE] [--set ADDR=VALUE]... [--step ADDR=V1,V2,PERIOD_MS]...\n"
            "       [--silent | --echo-only | --garbage]\n"
            "       [--delay MS] [--cut K] [--fault-replies N:COUNT] [--late-once N:MS]\n"
            "       [--hangup-after N] [--return-after MS] [--pace-4800] [--seed N]\n"
            "       [--max-addresses N | --single-only] [--corrupt FRACTION]\n"
            "\n"
            "Simulates an engine control unit answering SSM requests on a pseudo-terminal.\n"
            "  --link PATH         publish the terminal's slave side as symbolic link PATH\n"
            "  --log FILE          log every request received (ms since start, hex bytes)\n"
            "  --set ADDR=VALUE    fix the byte at ECU address ADDR (hex with 0x, or decimal)\n"
            "  --step ADDR=V1,V2,PERIOD_MS\n"
            "                      the byte at ADDR is V1, then V2, switching at every multiple of\n"
            "                      PERIOD_MS ms of CLOCK_MONOTONIC (V1 where ms / PERIOD_MS is even);\n"
            "                      it wins over --set for the same address\n"
            "  --silent            neither echo nor answer\n"
            "  --echo-only         echo the requests, never answer\n"
            "  --garbage           echo, then 7 random bytes instead of each answer\n"
            "  --delay MS          send each answer MS ms after its request\n"
            "  --cut K             send only the first K bytes of each answer\n"
            "  --fault-replies N:COUNT\n"
            "                      --echo-only, --garbage, --delay and --cut shape only the read\n"
            "                      replies N to N+COUNT-1 (counted from 1); all others are sound\n"
            "  --late-once N:MS    send the N-th read reply (counted from 1) MS ms late\n"
            "  --hangup-after N    close the line after answering the N-th request; the link\n"
            "                      goes away with it, as a device's name does when it is unplugged\n"
            "  --return-after MS   MS ms after a hangup, publish a new line at the same link\n"
            "                      (--hangup-after then counts anew on it)\n"
            "  --pace-4800         space output bytes as on a 4800 baud line\n"
            "  --max-addresses N   answer read requests naming at most N addresses (1 to 84; by\n"
            "                      default any number a frame holds); larger ones get the echo only\n"
            "  --single-only       an older ECU: answer only reads of one address (--max-addresses 1)\n"
            "  --corrupt FRACTION  change each byte of a read reply with this probability (0 to 1),\n"
            "                      to a different value; --fault-replies keeps it to those replies\n"
            "  --seed N            seed for --garbage and --corrupt\n",
            programName);
}
