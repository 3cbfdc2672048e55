/*
 * Interprets one command line at a time for a simulated ELM327 adapter: ElmAdapter_handle
 * normalizes the line, repeats the previous command on an empty line, and sends AT commands to
 * handleAt and everything else to handleObd. Each handler fills an ElmAnswer with timed pieces
 * whose delays count from the line's arrival. OBD requests pass through the protocol search, the
 * car model, fault injection and formatting. Settings, protocol state, last command and request
 * counter persist between calls; a reset clears all but the last command and the counter. The line
 * feeds of ATL1 are added last, over every piece.
 */
#include "elm_adapter.h"

#include <cctype>

#include "elm_faults.h"
#include "elm_format.h"
#include "obd_car.h"

static const char* const GENUINE_IDENTITY = "ELM327 v1.5";
static const char* const CLONE_IDENTITY = "ELM327 v2.1";
// A request of more hex pairs than this is not taken as a request and gets "?".
static const size_t MAX_REQUEST_BYTES = 7;   // mode and six PIDs fill one CAN frame

const char* ElmAdapter_identity(const ElmOptions& options)
{
    return options.personality == ELM_CLONE ? CLONE_IDENTITY : GENUINE_IDENTITY;
}

void ElmAdapter_powerUp(ElmAdapter* adapter)
{
    // obdRequests is left as it is, so the --reset-after and --fault counts run on across resets.
    adapter->settings = ElmSettings();
    adapter->protocolFound = false;
    adapter->lastCommand.clear();
}

// Upper case without spaces, as the adapter reads its input.
static std::string normalized(const std::string& line)
{
    std::string text;
    // For example "at z" becomes "ATZ" and "01 0c" becomes "010C", so every later comparison is
    // against upper case text without spaces.
    for (char c : line)
        if (c != ' ' && c != '\t')
            text.push_back((char)toupper((unsigned char)c));
    return text;
}

// The lines with their line ends, then the prompt.
static std::string answerText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r";
    // The extra CR gives the empty line before the prompt: {"OK"} becomes "OK\r\r>".
    return text + "\r>";
}

static void answerNow(ElmAnswer* answer, const std::vector<std::string>& lines)
{
    // A delay of 0 makes the answer due as soon as the line arrives.
    answer->pieces.push_back(ElmPiece{0.0, answerText(lines)});
}

static const char* protocolNumber(const ElmOptions& options, bool found)
{
    if (!found)
        return "A0";
    // A K-line personality reports one protocol, the others report CAN; an unfinished search
    // reports the automatic setting alone.
    return options.personality == ELM_KLINE ? "A3" : "A6";
}

static const char* protocolName(const ElmOptions& options, bool found)
{
    if (!found)
        return "AUTO";
    return options.personality == ELM_KLINE ? "AUTO, ISO 9141-2" : "AUTO, ISO 15765-4 (CAN 11/500)";
}

// A reset to the power-up state: the identity after the reset time.
static void resetAdapter(ElmAdapter* adapter, const ElmOptions& options, ElmAnswer* answer)
{
    // powerUp clears lastCommand, so it is saved and put back; an empty line after ATZ therefore
    // repeats ATZ.
    std::string last = adapter->lastCommand;
    ElmAdapter_powerUp(adapter);
    adapter->lastCommand = last;
    // The two empty lines give "\r\rELM327 v1.5\r\r>"; the answer is due only after resetDelayMs.
    std::string identity = answerText({"", "", ElmAdapter_identity(options)});
    answer->pieces.push_back(ElmPiece{(double)options.resetDelayMs, identity});
}

static bool isHexDigits(const std::string& text)
{
    for (char c : text)
        if (!isxdigit((unsigned char)c))
            return false;
    // An empty string is not a hex number, so "ST" alone is not accepted.
    return !text.empty();
}

// Commands that only switch something the simulator does not model; ST takes
// a time-out of two hex digits.
static bool acceptedWithoutEffect(const std::string& command)
{
    static const char* const commands[] = {"AT0", "AT1", "AT2", "CAF0", "CAF1", "AL", "NL",
                                           "M0",  "M1",  "R0",  "R1",   "D0",   "D1"};
    for (const char* known : commands)
        if (command == known)
            return true;
    // For example "ST32" is accepted, while "ST3" and "STXY" are not.
    return command.size() == 4 && command.compare(0, 2, "ST") == 0 && isHexDigits(command.substr(2));
}

// A switch like E0/E1: sets *flag and answers OK. Returns false when the command is not this switch.
static bool handleSwitch(const std::string& command, char letter, bool* flag, ElmAnswer* answer)
{
    // Only exactly two characters match, so "E0" switches but "E01" falls through to the later
    // branches.
    if (command.size() != 2 || command[0] != letter || (command[1] != '0' && command[1] != '1'))
        return false;
    *flag = command[1] == '1';
    answerNow(answer, {"OK"});
    return true;
}

// SP h or SPA h: protocol 0 (automatic) to C.
static bool isProtocolChoice(const std::string& command)
{
    if (command.compare(0, 2, "SP") != 0)
        return false;
    // "SPA" is checked first so that "SPA6" leaves "6"; otherwise "SP6" leaves "6" too.
    std::string digit = command.compare(0, 3, "SPA") == 0 ? command.substr(3) : command.substr(2);
    // The text is already upper case, and the digits '0'-'9' sort below 'A', so this keeps 0-9 and
    // A-C.
    return digit.size() == 1 && isHexDigits(digit) && digit[0] <= 'C';
}

static void handleAt(ElmAdapter* adapter, const ElmOptions& options, const std::string& command, bool ignitionOn,
                     ElmAnswer* answer)
{
    ElmSettings* settings = &adapter->settings;
    // command has its "AT" prefix removed by the caller, so "ATZ" arrives here as "Z".
    if (command == "Z" || command == "WS") {
        resetAdapter(adapter, options, answer);
    } else if (command == "D") {
        // Unlike Z and WS this keeps protocolFound and answers at once, without the reset delay or
        // identity.
        adapter->settings = ElmSettings();
        answerNow(answer, {"OK"});
    } else if (handleSwitch(command, 'E', &settings->echo, answer) ||
               handleSwitch(command, 'L', &settings->linefeeds, answer) ||
               handleSwitch(command, 'S', &settings->spaces, answer) ||
               handleSwitch(command, 'H', &settings->headers, answer)) {
    } else if (isProtocolChoice(command)) {
        // The search starts again with the next request.
        adapter->protocolFound = false;
        answerNow(answer, {"OK"});
    } else if (command == "DPN" && options.personality != ELM_CLONE) {
        answerNow(answer, {protocolNumber(options, adapter->protocolFound)});
    } else if (command == "DP") {
        answerNow(answer, {protocolName(options, adapter->protocolFound)});
    } else if (command == "I") {
        answerNow(answer, {ElmAdapter_identity(options)});
    } else if (command == "@1") {
        answerNow(answer, {"OBDII to RS232 Interpreter"});
    } else if (command == "RV") {
        answerNow(answer, {ignitionOn ? "14.2V" : "12.4V"});
    } else if (acceptedWithoutEffect(command)) {
        answerNow(answer, {"OK"});
    } else {
        answerNow(answer, {"?"});
    }
}

// Parses hex request bytes with an optional trailing response count digit.
// Returns false when the line is not such a request.
static bool parseRequest(const std::string& command, std::vector<uint8_t>* bytes, int* responseCount)
{
    *responseCount = 0;
    if (!isHexDigits(command))
        return false;
    // An odd length leaves one digit over, read below as the response count: "010C1" gives bytes
    // 01 0C and count 1.
    size_t pairs = command.size() / 2;
    // A single digit gives no pair and is rejected, so "5" is answered with "?".
    if (pairs == 0 || pairs > MAX_REQUEST_BYTES)
        return false;
    for (size_t i = 0; i < pairs; i++)
        bytes->push_back((uint8_t)std::stoul(command.substr(2 * i, 2), nullptr, 16));
    if (command.size() % 2 == 1) {
        *responseCount = (int)std::stoul(command.substr(command.size() - 1), nullptr, 16);
        // A count of 0 makes the whole line invalid rather than meaning no limit.
        if (*responseCount == 0)
            return false;
    }
    return true;
}

static double answerDelayMs(const ElmOptions& options, std::mt19937* random)
{
    // The delay is a whole number of milliseconds drawn with both bounds included.
    std::uniform_int_distribution<int> delay(options.answerMinMs, options.answerMaxMs);
    return delay(*random);
}

// The ECU's answer as the adapter shows it with a fault applied: the
// adapter's own message where the fault replaces the answer or the ECU said
// nothing, else the answer's lines.
static std::vector<std::string> obdLines(const ElmAdapter* adapter, const ElmOptions& options,
                                         const ElmAnswer* answer, ElmFaultKind fault, std::mt19937* random)
{
    // A replacing fault hides the car's answer even when it gave one; ecuAnswered still reports
    // what the car did.
    if (ElmFaults_replacesAnswer(fault))
        return {ElmFaults_message(fault)};
    if (!answer->ecuAnswered)
        return {"NO DATA"};
    ElmFormat format;
    format.spaces = adapter->settings.spaces;
    format.headers = adapter->settings.headers;
    format.can = options.personality != ELM_KLINE;
    if (!ElmFaults_damagesData(fault))
        return ElmFormat_lines(answer->ecuMessage, format);
    std::vector<std::string> lines = ElmFormat_lines(ElmFaults_damaged(answer->ecuMessage, random), format);
    // The fault text is appended to the last formatted line, after the damaged bytes.
    lines.back() += ElmFaults_message(fault);
    return lines;
}

static void handleObd(ElmAdapter* adapter, const ElmOptions& options, const std::string& command,
                      double secondsSinceStart, bool ignitionOn, std::mt19937* random, ElmAnswer* answer)
{
    std::vector<uint8_t> request;
    int responseCount = 0;
    // A clone answers "?" to any request longer than mode and one PID byte, even when parsing
    // succeeds.
    if (!parseRequest(command, &request, &responseCount) ||
        (options.personality == ELM_CLONE && request.size() > 2)) {
        answerNow(answer, {"?"});
        return;
    }
    // Only requests that parse are counted, so "?" answers do not advance the --fault or
    // --reset-after numbering.
    long number = ++adapter->obdRequests;
    answer->interruptible = true;
    // The reset replaces the request entirely: no car answer, no fault draw, and the protocol must
    // be searched again.
    if (number == options.resetAfter) {
        answer->interruptible = false;
        // The supply dipped: the adapter says so and starts afresh.
        answer->pieces.push_back(ElmPiece{0.0, "LV RESET\r"});
        resetAdapter(adapter, options, answer);
        return;
    }
    double dueMs = 0.0;
    if (!adapter->protocolFound) {
        answer->pieces.push_back(ElmPiece{0.0, "SEARCHING...\r"});
        dueMs += options.searchDelayMs;
        // protocolFound stays false, so every request made while the ignition is off searches
        // again.
        if (!ignitionOn) {
            answer->pieces.push_back(ElmPiece{dueMs, answerText({"UNABLE TO CONNECT"})});
            return;
        }
        adapter->protocolFound = true;
    }
    dueMs += answerDelayMs(options, random);
    answer->ecuMessage = ObdCar_answer(options, request, secondsSinceStart);
    // An empty message from the car model is how it says it did not answer.
    answer->ecuAnswered = !answer->ecuMessage.empty();
    ElmFaultKind fault = ElmFaults_pick(options, number, random);
    std::string text;
    for (const std::string& line : obdLines(adapter, options, answer, fault, random))
        text += line + "\r";
    if (fault == ELM_FAULT_JUNK)
        text = ElmFaults_junk(random) + text;
    if (fault == ELM_FAULT_NUL)
        text = ElmFaults_withNuls(text, random);
    // Without a count of one, the adapter waits for further ECUs before its prompt.
    double waitMs = answer->ecuAnswered && responseCount != 1 ? options.responseWaitMs : 0.0;
    answer->pieces.push_back(ElmPiece{dueMs, text});
    answer->pieces.push_back(ElmPiece{dueMs + waitMs, "\r>"});
}

void ElmAdapter_handle(ElmAdapter* adapter, const ElmOptions& options, const std::string& line,
                       double secondsSinceStart, bool ignitionOn, std::mt19937* random, ElmAnswer* answer)
{
    *answer = ElmAnswer();
    std::string command = normalized(line);
    if (command.empty()) {
        if (adapter->lastCommand.empty()) {
            answer->pieces.push_back(ElmPiece{0.0, ">"});
            return;
        }
        // The repeated command goes through the same dispatch, so an empty line after an OBD
        // request counts as a new request.
        command = adapter->lastCommand;
    }
    adapter->lastCommand = command;
    if (command.compare(0, 2, "AT") == 0)
        handleAt(adapter, options, command.substr(2), ignitionOn, answer);
    else
        handleObd(adapter, options, command, secondsSinceStart, ignitionOn, random, answer);
    // Applied after the handler, so ATL1 already gets "OK\r\n\r\n>", while ATZ, which clears the
    // setting, does not.
    if (adapter->settings.linefeeds)
        for (ElmPiece& piece : answer->pieces) {
            std::string withLf;
            for (char c : piece.text) {
                withLf.push_back(c);
                // Every CR in every piece gets its LF, the CR of the final "\r>" included.
                if (c == '\r')
                    withLf.push_back('\n');
            }
            piece.text = withLf;
        }
}
