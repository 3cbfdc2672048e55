// Black-box tests of elm327-sim: the simulator runs as a child process and the
// tests talk to it through its link as an OBD-II program would, with command
// lines and answers written from the adapter's documented behaviour.

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <functional>
#include <set>
#include <cstring>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "sim_harness.h"

namespace {

// The limit applies to each single byte in readToPrompt, not to a whole answer.
const int ANSWER_TIMEOUT_MS = 5000;
const int QUIET_MS = 300;

// Fixed values for the five channels' PIDs, so that answers are known bytes.
const std::vector<std::string> FIXED_PIDS = {"--pid", "0C=1AF8", "--pid", "0D=32", "--pid", "0B=65",
                                             "--pid", "05=7B",   "--pid", "0F=44", "--pid", "33=65"};

// Quick answers, so that a test waits only where it means to.
const std::vector<std::string> QUICK = {"--reset-delay", "0", "--search-delay", "0", "--answer-delay", "0"};

// Both sides of every comparison go through this function, so a failure message shows the CR, LF
// and NUL bytes as visible escapes.
std::string printable(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\0')
            shown += "\\0";
        else
            shown.push_back(c);
    }
    return shown;
}

// The first list is taken by value and extended, so the nested joins used for arguments leave the
// constant lists unchanged.
std::vector<std::string> join(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class ElmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimChild_prepare(&sim);
        sim.program = ELM327_SIM_PATH;
    }

    void TearDown() override { disconnect(); SimChild_cleanUp(&sim); }

    // Any earlier line and child are ended first, so tests that loop over cases can call this once
    // per case. An ASSERT failure here only returns from this helper, which is why callers check
    // HasFatalFailure.
    void start(const std::vector<std::string>& args)
    {
        disconnect();
        SimChild_stop(&sim, SIGTERM);
        ASSERT_EQ(SimChild_start(&sim, args), "");
        client = Client_open(sim.linkPath);
        ASSERT_GE(client, 0) << strerror(errno);
    }

    // Safe to call repeatedly, because client is set back to -1.
    void disconnect()
    {
        if (client >= 0)
            close(client);
        client = -1;
    }

    // Sends a command line and reads up to and including the prompt.
    std::string say(const std::string& command, double* tookMs = nullptr)
    {
        // The measured time covers sending the command and reading its whole answer up to the
        // prompt.
        double sentAt = TestClock_ms();
        Client_write(client, Bytes(command.begin(), command.end()));
        Client_write(client, {'\r'});
        std::string answer = readToPrompt();
        if (tookMs != nullptr)
            *tookMs = TestClock_ms() - sentAt;
        return answer;
    }

    std::string readToPrompt()
    {
        std::string answer;
        // Bytes are read one at a time until the prompt arrives. An empty read ends the loop and
        // returns the partial answer without a prompt, so a silent simulator fails the comparison
        // instead of hanging the test.
        while (answer.empty() || answer.back() != '>') {
            Bytes more = Client_read(client, 1, ANSWER_TIMEOUT_MS);
            if (more.empty())
                break;
            answer.push_back((char)more[0]);
        }
        return answer;
    }

    // Echo, line feeds, spaces and headers off, as a program sets the adapter up.
    void quietSetUp()
    {
        // ATE0 is itself echoed, because echo is still on when it arrives. The later commands are
        // not echoed.
        EXPECT_EQ(printable(say("ATE0")), printable("ATE0\rOK\r\r>"));
        for (const char* command : {"ATL0", "ATS0", "ATH0"})
            EXPECT_EQ(printable(say(command)), "OK\\r\\r>") << command;
    }

    SimChild sim;
    int client = -1;
};

// One step of a conversation: the command and the whole answer expected.
struct Step {
    const char* command;
    const char* answer;
};

struct Conversation {
    const char* personality;
    std::vector<Step> steps;
};

// A program's start-up with each kind of adapter and car: reset, settings,
// the protocol search, the protocol and identity, then requests of several
// PIDs and of one.
TEST_F(ElmTest, StartUpConversationOfEachPersonality)
{
    // These settings are spliced in right after each conversation's reset step.
    const std::vector<Step> settings = {
        {"ATE0", "ATE0\rOK\r\r>"}, {"ATL0", "OK\r\r>"}, {"ATS0", "OK\r\r>"},
        {"ATH0", "OK\r\r>"},         {"ATSP0", "OK\r\r>"},
    };
    // The personalities differ in their identity, protocol numbers and multi-PID handling. The
    // kline personality answers NO DATA and the clone personality answers ? to the two-PID
    // request, while both serve the single PID. The data bytes, such as 1AF8 for 0C and 32 for 0D,
    // come from FIXED_PIDS.
    const Conversation conversations[] = {
        {"can",
         {{"ATZ", "ATZ\r\r\rELM327 v1.5\r\r>"},
          {"ATDPN", "A0\r\r>"},
          {"0100", "SEARCHING...\r4100083A0001\r\r>"},
          {"ATDPN", "A6\r\r>"},
          {"ATDP", "AUTO, ISO 15765-4 (CAN 11/500)\r\r>"},
          {"ATI", "ELM327 v1.5\r\r>"},
          {"0120", "412000002000\r\r>"},
          {"0140", "NO DATA\r\r>"},
          {"010C0D1", "410C1AF80D32\r\r>"},
          {"010C1", "410C1AF8\r\r>"}}},
        {"kline",
         {{"ATZ", "ATZ\r\r\rELM327 v1.5\r\r>"},
          {"ATDPN", "A0\r\r>"},
          {"0100", "SEARCHING...\r4100083A0001\r\r>"},
          {"ATDPN", "A3\r\r>"},
          {"ATDP", "AUTO, ISO 9141-2\r\r>"},
          {"ATI", "ELM327 v1.5\r\r>"},
          {"010C0D1", "NO DATA\r\r>"},
          {"010C1", "410C1AF8\r\r>"},
          {"010D", "410D32\r\r>"}}},
        {"clone",
         {{"ATZ", "ATZ\r\r\rELM327 v2.1\r\r>"},
          {"ATDPN", "?\r\r>"},
          {"0100", "SEARCHING...\r4100083A0001\r\r>"},
          {"ATDPN", "?\r\r>"},
          {"ATI", "ELM327 v2.1\r\r>"},
          {"010C0D1", "?\r\r>"},
          {"010C1", "410C1AF8\r\r>"}}},
    };
    for (const Conversation& c : conversations) {
        SCOPED_TRACE(c.personality);
        start(join(join({"--personality", c.personality}, QUICK), FIXED_PIDS));
        // Stops the whole test, because start's fatal failure does not propagate out of the
        // helper.
        if (HasFatalFailure())
            return;
        // The order is the reset first, then the settings, then the rest of the conversation.
        std::vector<Step> steps = {c.steps[0]};
        steps.insert(steps.end(), settings.begin(), settings.end());
        steps.insert(steps.end(), c.steps.begin() + 1, c.steps.end());
        for (const Step& step : steps)
            EXPECT_EQ(printable(say(step.command)), printable(step.answer)) << step.command;
    }
}

// One request's answer in the adapter's formats.
struct FormatCase {
    const char* name;
    std::vector<std::string> settings;
    const char* personality;
    const char* request;
    const char* answer;
};

TEST_F(ElmTest, AnswersInTheFormatOfSpacesHeadersAndProtocol)
{
    // Each case runs against a freshly started simulator with the given settings, and multi-frame
    // answers use a length line followed by numbered segments. The data bytes, such as 65 for 0B,
    // come from FIXED_PIDS. The seven-PID case requests 0D twice and is still refused.
    const FormatCase cases[] = {
        {"one PID", {"ATS1"}, "can", "010C1", "41 0C 1A F8 \r\r>"},
        {"two PIDs in one frame", {}, "can", "010C0D1", "410C1AF80D32\r\r>"},
        {"three PIDs: eight bytes, two frames", {}, "can", "010C0D0B1", "008\r0:410C1AF80D32\r1:0B650000000000\r\r>"},
        {"six PIDs with spaces", {"ATS1"}, "can", "010C0D0B0F05331",
         "00E\r0: 41 0C 1A F8 0D 32 \r1: 0B 65 0F 44 05 7B 33 \r2: 65 00 00 00 00 00 00 \r\r>"},
        {"a PID the car lacks is left out", {}, "can", "010C421", "410C1AF8\r\r>"},
        {"no PID the car has", {}, "can", "01421", "NO DATA\r\r>"},
        {"seven PIDs do not fit a frame", {}, "can", "010C0D0B0F05330D", "?\r\r>"},
        {"not a request", {}, "can", "01ZZ", "?\r\r>"},
        {"headers, one frame", {"ATH1", "ATS1"}, "can", "010C1", "7E8 04 41 0C 1A F8 00 00 00 \r\r>"},
        {"headers, two frames", {"ATH1"}, "can", "010C0D0B1", "7E81008410C1AF80D32\r7E8210B650000000000\r\r>"},
        {"headers on a K-line car", {"ATH1", "ATS1"}, "kline", "010C", "48 6B 10 41 0C 1A F8 22 \r\r>"},
        {"line feeds", {"ATL1"}, "can", "010D1", "410D32\r\n\r\n>"},
        {"lower case and spaces in the request", {}, "can", "01 0c 1", "410C1AF8\r\r>"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(join(join({"--personality", c.personality}, QUICK), FIXED_PIDS));
        if (HasFatalFailure())
            return;
        quietSetUp();
        // Only the start of the search answer is checked, so this holds for every personality.
        EXPECT_EQ(printable(say("0100")).substr(0, 16), "SEARCHING...\\r41");
        // The settings' own answers are not checked here.
        for (const std::string& setting : c.settings)
            say(setting);
        EXPECT_EQ(printable(say(c.request)), printable(c.answer));
    }
}

// One fault on the first OBD request: what the answer must be. The request
// after it is sound again.
struct FaultCase {
    const char* fault;
    std::function<void(const std::string& answer)> check;
};

bool hasHexDigit(const std::string& text)
{
    for (char c : text)
        if (isxdigit((unsigned char)c))
            return true;
    return false;
}

TEST_F(ElmTest, FaultsShapeTheAnswerToTheirRequest)
{
    const std::string sound = "410C1AF8\r\r>";
    // Builds a checker that requires the whole answer to match exactly.
    auto exactly = [](std::string expected) {
        return [expected](const std::string& answer) { EXPECT_EQ(printable(answer), printable(expected)); };
    };
    // A data byte changed, then the adapter's error text on the same line.
    auto damaged = [sound](const char* error) {
        // The answer must keep the eight-character length of sound's data and start with 41 but
        // differ from it, then carry the error text and prompt. For "<DATA ERROR" the tail is 14
        // characters, so the answer must be 22.
        return [sound, error](const std::string& answer) {
            std::string tail = std::string(error) + "\r\r>";
            ASSERT_EQ(answer.size(), 8 + tail.size()) << printable(answer);
            EXPECT_EQ(answer.substr(8), tail);
            EXPECT_EQ(answer.substr(0, 2), "41");
            EXPECT_NE(answer.substr(0, 8), sound.substr(0, 8)) << "the data was not damaged";
        };
    };
    const FaultCase cases[] = {
        {"no-data@1", exactly("NO DATA\r\r>")},
        {"bus-init@1", exactly("BUS INIT: ...ERROR\r\r>")},
        {"can-error@1", exactly("CAN ERROR\r\r>")},
        {"stopped@1", exactly("STOPPED\r\r>")},
        {"buffer-full@1", exactly("BUFFER FULL\r\r>")},
        {"data-error@1", damaged("<DATA ERROR")},
        {"rx-error@1", damaged("<RX ERROR")},
        {"junk@1",
         [sound](const std::string& answer) {
             // The answer must be a junk prefix followed by the sound answer. The prefix is at
             // most 8 bytes, has no hex digits, and has none of :, >, CR, LF or NUL.
             ASSERT_GT(answer.size(), sound.size()) << printable(answer);
             std::string junk = answer.substr(0, answer.size() - sound.size());
             EXPECT_EQ(answer.substr(junk.size()), sound);
             EXPECT_LE(junk.size(), 8u);
             EXPECT_FALSE(hasHexDigit(junk)) << printable(junk);
             // The length argument 5 keeps the NUL in the set, which a bare literal would end at.
             EXPECT_EQ(junk.find_first_of(std::string(":>\r\n\0", 5)), std::string::npos) << printable(junk);
         }},
        {"nul@1",
         [sound](const std::string& answer) {
             // The answer must contain at least one NUL, and stripping all NULs must leave exactly
             // the sound answer.
             std::string kept;
             for (char c : answer)
                 if (c != '\0')
                     kept.push_back(c);
             EXPECT_GT(answer.size(), kept.size()) << "no NUL byte";
             EXPECT_EQ(printable(kept), printable(sound));
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        // With @1 the fault strikes the first OBD request. A fixed seed keeps any random parts
        // repeatable.
        start(join(join({"--fault", c.fault, "--seed", "9"}, QUICK), FIXED_PIDS));
        if (HasFatalFailure())
            return;
        quietSetUp();
        EXPECT_EQ(printable(say("ATSP0")), "OK\\r\\r>");
        // The first request also searches; the search line comes before the fault.
        std::string first = say("010C1");
        // The 13-character search line is stripped before the fault check.
        ASSERT_EQ(first.compare(0, 13, "SEARCHING...\r"), 0) << printable(first);
        c.check(first.substr(13));
        EXPECT_EQ(printable(say("010C1")), printable(sound)) << "the next request";
    }
}

// --fault KIND:RATE strikes about that share of requests, the same ones for
// the same seed; all others are sound.
TEST_F(ElmTest, RandomNoDataRepeatsWithTheSameSeed)
{
    std::string runs[2];
    // Each run records the first character of every answer, 4 for sound and N for NO DATA, so the
    // two runs can be compared position by position.
    for (std::string& run : runs) {
        start(join(join({"--fault", "no-data:0.3", "--seed", "21"}, QUICK), FIXED_PIDS));
        if (HasFatalFailure())
            return;
        quietSetUp();
        say("0100");
        int noData = 0;
        for (int i = 0; i < 60; i++) {
            std::string answer = say("010D1");
            EXPECT_TRUE(answer == "410D32\r\r>" || answer == "NO DATA\r\r>") << printable(answer);
            noData += answer == "NO DATA\r\r>";
            run += answer[0];
        }
        // At a rate of 0.3, about 18 of 60 requests are expected, and these bounds leave a wide
        // margin around that.
        EXPECT_GE(noData, 6);
        EXPECT_LE(noData, 32);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// Ignition off: every request searches and fails until the ignition comes on,
// after a time or at SIGUSR1; then the search succeeds.
TEST_F(ElmTest, IgnitionOffUntilATimeOrASignal)
{
    const std::string unable = "SEARCHING...\rUNABLE TO CONNECT\r\r>";
    // With signal, the ignition stays off until SIGUSR1 arrives. With 800, it comes on by itself
    // after that many milliseconds.
    for (const char* off : {"signal", "800"}) {
        SCOPED_TRACE(off);
        double startedAt = TestClock_ms();
        start(join(join({"--ignition-off", off}, QUICK), FIXED_PIDS));
        if (HasFatalFailure())
            return;
        quietSetUp();
        EXPECT_EQ(printable(say("0100")), printable(unable));
        EXPECT_EQ(printable(say("010C1")), printable(unable));
        // While the ignition is off, the protocol number stays at its searching value.
        EXPECT_EQ(printable(say("ATDPN")), "A0\\r\\r>");
        if (strcmp(off, "signal") == 0) {
            // The pause shows that signal mode does not come on by itself.
            TestClock_sleepMs(300);
            EXPECT_EQ(printable(say("0100")), printable(unable)) << "on without the signal";
            kill(sim.pid, SIGUSR1);
        } else {
            // startedAt is taken before the child starts, so sleeping until 900 ms after it places
            // the test past the 800 ms mark with some margin.
            TestClock_sleepMs((int)(900 - (TestClock_ms() - startedAt)));
        }
        std::string answer;
        // Up to 20 requests are allowed, so the first success need not be the very next request.
        for (int tries = 0; tries < 20 && answer != "SEARCHING...\r410C1AF8\r\r>"; tries++)
            answer = say("010C1");
        EXPECT_EQ(printable(answer), printable("SEARCHING...\r410C1AF8\r\r>"));
        // After success, the default personality reports the same protocol number as the can
        // conversation.
        EXPECT_EQ(printable(say("ATDPN")), "A6\\r\\r>");
    }
}

// A reset of its own in place of the N-th answer: LV RESET, the identity,
// then the adapter's defaults (echo and spaces on) and a new search.
TEST_F(ElmTest, LowVoltageResetBringsBackTheDefaults)
{
    // Here the second OBD request is replaced: 0100 is answered normally, then the first 010C1
    // gets the reset.
    start(join(join({"--reset-after", "2"}, QUICK), FIXED_PIDS));
    ASSERT_FALSE(HasFatalFailure());
    quietSetUp();
    EXPECT_EQ(printable(say("0100")).substr(0, 15), "SEARCHING...\\r4");
    EXPECT_EQ(printable(say("010C1")), printable("LV RESET\r\r\rELM327 v1.5\r\r>"));
    // The echo, the spaced bytes and the new search show that quietSetUp's settings were lost.
    EXPECT_EQ(printable(say("010C1")), printable("010C1\rSEARCHING...\r41 0C 1A F8 \r\r>"));
}

// After the N-th command line the line goes, as an unplugged adapter's does;
// a line that comes back is a freshly powered adapter.
TEST_F(ElmTest, HangsUpAfterNCommandsAndComesBackReset)
{
    // There is no quietSetUp, so echo and spaces stay on. The three command lines are ATE0, 0100
    // and 010D1, and the line goes after the third answer.
    start(join(join({"--hangup-after", "3", "--return-after", "200"}, QUICK), FIXED_PIDS));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(printable(say("ATE0")), printable("ATE0\rOK\r\r>"));
    EXPECT_EQ(printable(say("0100")).substr(0, 15), "SEARCHING...\\r4");
    EXPECT_EQ(printable(say("010D1")), printable("41 0D 32 \r\r>"));
    EXPECT_TRUE(Client_lineDead(client, ANSWER_TIMEOUT_MS)) << "the line is still up";
    disconnect();
    // Tries to reconnect every 20 ms for up to 5 s.
    for (int waited = 0; waited < 5000 && client < 0; waited += 20) {
        TestClock_sleepMs(20);
        client = Client_open(sim.linkPath);
    }
    ASSERT_GE(client, 0) << "no new line at the link";
    // Echo is on and a new search runs, as on a freshly powered adapter.
    EXPECT_EQ(printable(say("010D1")), printable("010D1\rSEARCHING...\r41 0D 32 \r\r>"));
}

// A byte sent before the prompt stops the request under way.
TEST_F(ElmTest, AByteBeforeThePromptStopsTheRequest)
{
    // QUICK is left out, and the 400 ms answer delay keeps the request under way when the stray
    // byte arrives 100 ms later.
    start(join({"--search-delay", "0", "--answer-delay", "400"}, FIXED_PIDS));
    ASSERT_FALSE(HasFatalFailure());
    quietSetUp();
    say("0100");
    // Written directly rather than through say, so the test does not wait for the answer.
    Client_write(client, {'0', '1', '0', 'C', '\r'});
    TestClock_sleepMs(100);
    Client_write(client, {'x'});
    EXPECT_EQ(printable(readToPrompt()), "STOPPED\\r\\r>");
    // 600 ms lasts past the 400 ms delay, so a late answer after STOPPED would show up here.
    EXPECT_TRUE(Client_readUntilQuiet(client, 600).empty()) << "the answer came after all";
    EXPECT_EQ(printable(say("010D1")), printable("410D32\r\r>"));
}

// Waits the simulator is told to make: each bounded from below only.
struct WaitCase {
    const char* name;
    std::vector<std::string> args;
    const char* command;   // sent after the set-up and a first search, or first with "first"
    bool first;
    double minMs;
};

TEST_F(ElmTest, TakesTheTimesItIsToldTo)
{
    // 75 bytes of a six-PID answer with echo off: 74 byte times at least.
    const double sixPidBytes = 75;
    // The baud cases work out to 74 × 10000 / 9600 ≈ 77.1 ms and 74 × 10000 / 38400 ≈ 19.3 ms,
    // using ten bit times per byte.
    const WaitCase cases[] = {
        {"reset", {"--reset-delay", "300"}, "ATZ", true, 300},
        {"search", {"--search-delay", "400"}, "0100", true, 400},
        {"ECU answer", {"--answer-delay", "250-300"}, "010C1", false, 250},
        {"K-line answer by default", {"--personality", "kline", "--answer-delay", "80-120"}, "010C1", false, 80},
        {"waiting for more ECUs without a count", {"--response-wait", "300"}, "010C", false, 300},
        {"9600 baud", {"--baud", "9600"}, "010C0D0B0F0533", false, (sixPidBytes - 1) * 10000.0 / 9600.0},
        {"38400 baud", {}, "010C0D0B0F0533", false, (sixPidBytes - 1) * 10000.0 / 38400.0},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // c.args come after QUICK, so a case's delay option follows QUICK's zero for the same
        // option.
        std::vector<std::string> args = join(join(QUICK, c.args), FIXED_PIDS);
        start(args);
        if (HasFatalFailure())
            return;
        // Except for the first-command cases, setup and a search happen first, so the timed
        // command measures only its own answer.
        if (!c.first) {
            quietSetUp();
            EXPECT_EQ(printable(say("ATS1")), "OK\\r\\r>");
            say("0100");
        }
        double tookMs = 0.0;
        std::string answer = say(c.command, &tookMs);
        EXPECT_EQ(answer.back(), '>') << printable(answer);
        // Each wait is checked only from below, so a slow machine cannot fail the test.
        EXPECT_GE(tookMs, c.minMs) << printable(answer);
    }
}

// Without fixed PIDs the values follow the drive; the log holds each command
// line and the values the car answered, which are the values shown.
TEST_F(ElmTest, DriveValuesArePlausibleAndLogged)
{
    // There are no fixed PIDs here, so the values come from the drive model.
    start(QUICK);
    ASSERT_FALSE(HasFatalFailure());
    quietSetUp();
    say("0100");
    std::vector<std::string> shown;
    std::set<int> engineSpeeds;
    for (int i = 0; i < 20; i++) {
        std::string answer = say("010C0D0B0F05331");
        // Echo and spaces are off, so the answer starts with the length line and segment 0's
        // label.
        ASSERT_EQ(answer.compare(0, 6, "00E\r0:"), 0) << printable(answer);
        // Reassembled: segment 0's 6 bytes, segment 1's 7, segment 2's first.
        std::string hexBytes = answer.substr(6, 12) + answer.substr(21, 14) + answer.substr(38, 2);
        ASSERT_EQ(hexBytes.size(), 28u) << printable(answer);
        std::vector<int> b;
        for (size_t k = 0; k < hexBytes.size(); k += 2)
            b.push_back(std::stoi(hexBytes.substr(k, 2), nullptr, 16));
        ASSERT_EQ(b[0], 0x41);
        ASSERT_EQ(b[1], 0x0C);
        int rpm = (256 * b[2] + b[3]) / 4;
        EXPECT_GE(rpm, 600);
        EXPECT_LE(rpm, 7000);
        EXPECT_EQ(b[4], 0x0D);
        EXPECT_LE(b[5], 130) << "km/h";
        EXPECT_EQ(b[6], 0x0B);
        EXPECT_GE(b[7], 20) << "kPa";
        EXPECT_EQ(b[8], 0x0F);
        EXPECT_GE(b[9] - 40, 20) << "intake air";
        EXPECT_LE(b[9] - 40, 45) << "intake air";
        EXPECT_EQ(b[10], 0x05);
        EXPECT_GE(b[11] - 40, 15) << "coolant";
        EXPECT_LE(b[11] - 40, 95) << "coolant";
        EXPECT_EQ(b[12], 0x33);
        EXPECT_EQ(b[13], 101) << "barometric pressure";
        engineSpeeds.insert(rpm);
        // Rebuilds the bytes as space-prefixed hex, the form the answer lines take once the log's
        // leading space is added.
        std::string spaced;
        for (int byte : b) {
            char text[4];
            snprintf(text, sizeof text, " %02X", byte);
            spaced += text;
        }
        shown.push_back(spaced);
        // The pause lets the drive advance between samples, so at least three distinct engine
        // speeds can appear.
        TestClock_sleepMs(50);
    }
    EXPECT_GE(engineSpeeds.size(), 3u) << "engine speed does not change";

    std::istringstream log(Harness_readFile(sim.logPath));
    std::vector<std::string> commands, answers;
    std::string line;
    // A log line is seconds with three decimals, then either "= " and an answer or a command line.
    std::regex form("([0-9]+\\.[0-9]{3}) (= )?(.*)");
    while (std::getline(log, line)) {
        std::smatch parts;
        // Answers get a leading space so they compare directly with the shown strings.
        ASSERT_TRUE(std::regex_match(line, parts, form)) << line;
        (parts[2].matched ? answers : commands).push_back(parts[2].matched ? " " + parts[3].str() : parts[3].str());
    }
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands[0], "ATE0");
    EXPECT_EQ(commands.back(), "010C0D0B0F05331");
    // Only OBD answers are logged as answers: one for 0100 and one for each of the 20 requests, so
    // none of the AT commands' answers may appear.
    ASSERT_EQ(answers.size(), shown.size() + 1) << "one answer for 0100, one for each request";
    // Skips the 0100 answer and compares the rest with the values the test decoded.
    EXPECT_EQ(std::vector<std::string>(answers.begin() + 1, answers.end()), shown);
}

TEST(ElmCommandLine, HelpAndInvalidCommandLines)
{
    std::string output;
    EXPECT_EQ(SimChild_runProgramToEnd(ELM327_SIM_PATH, {"--help"}, &output), 0);
    // Each list must make the program exit with status 2 and print a usage line. This includes the
    // empty list, the missing link value, and values out of range or malformed.
    const std::vector<std::string> invalid[] = {
        {},
        {"--link"},
        {"--link", "/tmp/x", "--bogus", "1"},
        {"--link", "/tmp/x", "--personality", "tesla"},
        {"--link", "/tmp/x", "--baud", "4800"},
        {"--link", "/tmp/x", "--answer-delay", "30-10"},
        {"--link", "/tmp/x", "--pid", "0C"},
        {"--link", "/tmp/x", "--pid", "0C=1AF"},
        {"--link", "/tmp/x", "--pid", "0C=0102030405"},
        {"--link", "/tmp/x", "--no-pid", "20"},
        {"--link", "/tmp/x", "--fault", "smoke:0.1"},
        {"--link", "/tmp/x", "--fault", "no-data:2"},
        {"--link", "/tmp/x", "--fault", "no-data@0"},
        {"--link", "/tmp/x", "--fault", "no-data@3,"},
        {"--link", "/tmp/x", "--ignition-off", "later"},
        {"--link", "/tmp/x", "--reset-after", "0"},
        {"--link", "/tmp/x", "--hangup-after", "x"},
    };
    for (const std::vector<std::string>& args : invalid) {
        std::string joined;
        for (const std::string& arg : args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        std::string errors;
        EXPECT_EQ(SimChild_runProgramToEnd(ELM327_SIM_PATH, args, &errors), 2);
        EXPECT_NE(errors.find("usage:"), std::string::npos) << errors;
    }
}

}  // namespace
