// Black-box tests of ssm-ecu-sim: the simulator runs as a child process and the
// tests talk to it through its link as dialcam would.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fstream>
#include <functional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_harness.h"

namespace {

// Upper bound on waiting for an expected count of bytes; Client_read returns as soon as they are
// in, so passing tests do not pay it.
const int ANSWER_TIMEOUT_MS = 3000;
// Long enough that an answer which was going to come has come.
const int QUIET_MS = 300;

// Uppercase two-digit bytes, one space apart, the form isHexBytes accepts in the log, so log
// contents compare directly with hex() output; e.g. {0x80, 0x0A} gives "80 0A".
std::string hex(const Bytes& bytes)
{
    std::string text;
    // Four chars hold a space, two digits and the terminator; a uint8_t never needs more than two
    // digits.
    char buffer[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += buffer;
    }
    return text;
}

Bytes concat(const Bytes& first, const Bytes& second)
{
    Bytes all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// The frame is taken by value, so the caller's bytes stay as they were.
Bytes withChecksum(Bytes frame)
{
    frame.push_back(Ssm_checksum(frame, frame.size()));
    return frame;
}

// An init answer: 80 F0 10 L FF ..., 5 + L bytes in all, a correct checksum, well under 100 bytes.
void expectInitAnswer(const Bytes& answer)
{
    // An ASSERT returns from this helper only, so the caller goes on. The six-byte minimum keeps
    // the index reads below in range.
    ASSERT_GE(answer.size(), 6u) << hex(answer);
    EXPECT_EQ(hex(Bytes(answer.begin(), answer.begin() + 3)), "80 F0 10");
    // Byte 3 is the length; e.g. L = 0x30 means 5 + 48 = 53 bytes in all.
    EXPECT_EQ(answer.size(), 5u + answer[3]) << hex(answer);
    EXPECT_EQ(answer[4], 0xFF);
    EXPECT_EQ(answer.back(), Ssm_checksum(answer, answer.size() - 1)) << hex(answer);
    EXPECT_LT(answer.size(), 100u);
}

// Log lines, split into time stamp and the rest ("80 10 ..." or "? 12 ...").
struct LogLine {
    double timeMs;
    std::string content;
};

// Whether text is "HH" or "HH HH ...": two-digit uppercase hex bytes, one space apart.
bool isHexBytes(const std::string& text)
{
    // n bytes take 3n - 1 characters, so the size modulo 3 must be 2; e.g. "80 10" is 5
    // characters. An empty string fails here.
    if (text.size() % 3 != 2)
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // Positions 2, 5, 8, ... must be spaces and all others hex digits; lowercase a-f are
        // rejected.
        bool ok = i % 3 == 2 ? c == ' ' : (isdigit((unsigned char)c) || (c >= 'A' && c <= 'F'));
        if (!ok)
            return false;
    }
    return true;
}

// Parses "1234.567 80 10 ..." or "1234.567 ? 12 34"; false when the line has another form.
bool parseLogLine(const std::string& line, LogLine* parsed)
{
    size_t space = line.find(' ');
    size_t dot = line.find('.');
    // The first space must sit four characters after the first dot, so the stamp has exactly three
    // decimals, as in 1234.567; a leading dot is rejected.
    if (space == std::string::npos || dot == std::string::npos || dot == 0 || space != dot + 4)
        return false;
    // Every stamp character except the dot must be a digit, so no sign or exponent reaches stod.
    for (size_t i = 0; i < space; i++)
        if (i != dot && !isdigit((unsigned char)line[i]))
            return false;
    std::string content = line.substr(space + 1);
    // A leading "? " marks skipped bytes. It is stripped for the hex check but kept in content.
    std::string bytes = content.compare(0, 2, "? ") == 0 ? content.substr(2) : content;
    if (!isHexBytes(bytes))
        return false;
    parsed->timeMs = std::stod(line.substr(0, space));
    parsed->content = content;
    return true;
}

std::vector<LogLine> readLog(const std::string& path)
{
    std::vector<LogLine> lines;
    std::istringstream text(Harness_readFile(path));
    std::string line;
    while (std::getline(text, line)) {
        LogLine parsed{0.0, ""};
        // A line in another form fails the test but is still added, with time 0 and empty content,
        // so counts stay one per line.
        EXPECT_TRUE(parseLogLine(line, &parsed)) << "log line: '" << line << "'";
        lines.push_back(parsed);
    }
    return lines;
}

class SimTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder before anything starts.
    void SetUp() override { SimChild_prepare(&sim); }

    void TearDown() override
    {
        // The client is closed before the simulator is killed and its folder removed.
        if (client >= 0)
            close(client);
        SimChild_cleanUp(&sim);
    }

    // Starts the simulator and opens the link as a client.
    void startAndConnect(const std::vector<std::string>& args)
    {
        // An empty problem string means the ready line came; otherwise it carries the reason.
        std::string problem = SimChild_start(&sim, args);
        ASSERT_EQ(problem, "");
        client = Client_open(sim.linkPath);
        // A fatal failure here returns only from this helper, so callers check HasFatalFailure
        // before going on.
        ASSERT_GE(client, 0) << "cannot open " << sim.linkPath << ": " << strerror(errno);
    }

    // Writes a request and reads what comes back: `expected` bytes, then
    // anything more that arrives before the line falls quiet.
    Bytes exchange(const Bytes& request, size_t expected)
    {
        // The line echoes what is written, so expected must count the echo too; callers pass
        // request size plus reply size.
        Client_write(client, request);
        Bytes received = Client_read(client, expected, ANSWER_TIMEOUT_MS);
        // Bytes beyond expected are collected here, so a surplus shows as a mismatch in this
        // exchange instead of spilling into the next one.
        Bytes extra = Client_readUntilQuiet(client, QUIET_MS);
        return concat(received, extra);
    }

    SimChild sim;
    // -1 whenever no link is open, which TearDown relies on.
    int client = -1;
};

// One exchange of the protocol table: the chunks a client writes (with a pause
// before each but the first) and the answer expected after the echo.
struct ProtocolCase {
    const char* name;
    std::vector<Bytes> chunks;
    // Milliseconds slept before each chunk after the first.
    int pauseMs;
    Bytes answer;             // empty: echo only
    bool isInit;              // the answer is an init answer (checked by form)
    bool wellFormedRequest;   // appears in the log as a request
};

TEST_F(SimTest, AnswersRequestsEchoesEverythingAndLogsRequests)
{
    // 16 is 0x10 in decimal, so this later setting of that address, 77, is the one read back.
    startAndConnect({"--set", "0x10=5", "--set", "0x0E=0x0C", "--set", "16=77", "--set", "0x123456=0xA5", "--set", "0x24=0"});
    Bytes readEngineHigh = Ssm_readRequest(0x0E);
    Bytes badChecksum = readEngineHigh;
    // Raising the last byte breaks only the checksum.
    badChecksum.back()++;
    // Built like a read request with only its second byte changed, and given a correct checksum,
    // so only the addressing differs.
    Bytes toOtherUnit = withChecksum({0x80, 0x12, 0xF0, 0x05, 0xA8, 0x00, 0x00, 0x00, 0x0E});
    // The cases run in order on one connection, so each relies on the ones before it leaving the
    // line empty.
    const ProtocolCase cases[] = {
        {"init", {Ssm_initRequest()}, 0, {}, true, true},
        {"fixed by hex address", {readEngineHigh}, 0, Ssm_readReply(0x0C), false, true},
        {"the last --set of an address wins, given in decimal", {Ssm_readRequest(0x10)}, 0, Ssm_readReply(77), false, true},
        {"fixed value 0 overrides the model", {Ssm_readRequest(0x24)}, 0, Ssm_readReply(0), false, true},
        {"all 24 address bits count", {Ssm_readRequest(0x123456)}, 0, Ssm_readReply(0xA5), false, true},
        {"unknown address reads 0", {Ssm_readRequest(0x00FF00)}, 0, Ssm_readReply(0), false, true},
        {"wrong checksum", {badChecksum}, 0, {}, false, false},
        {"addressed to another unit", {toOtherUnit}, 0, {}, false, false},
        {"split over three writes",
         {Bytes(readEngineHigh.begin(), readEngineHigh.begin() + 2),
          Bytes(readEngineHigh.begin() + 2, readEngineHigh.begin() + 7),
          Bytes(readEngineHigh.begin() + 7, readEngineHigh.end())},
         40, Ssm_readReply(0x0C), false, true},
        {"noise before the request", {concat({0x12, 0x34, 0x80, 0x55}, readEngineHigh)}, 0, Ssm_readReply(0x0C), false,
         true},
        {"stale partial frame is dropped",
         {Bytes(readEngineHigh.begin(), readEngineHigh.begin() + 7),
          Bytes(readEngineHigh.begin() + 7, readEngineHigh.end())},
         600, {}, false, false},
    };

    std::vector<std::string> expectedLog;
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes written;
        // The pauses make the simulator see separate pieces. E.g. the three-way split writes 2, 5
        // and 3 of the 10 request bytes 40 ms apart, while the stale case waits 600 ms after 7
        // bytes.
        for (size_t i = 0; i < c.chunks.size(); i++) {
            if (i > 0)
                TestClock_sleepMs(c.pauseMs);
            Client_write(client, c.chunks[i]);
            written = concat(written, c.chunks[i]);
        }
        // Waits for echo plus answer, then gathers anything more, so a surplus answer fails this
        // case rather than the next.
        Bytes received = Client_read(client, written.size() + c.answer.size(), ANSWER_TIMEOUT_MS);
        received = concat(received, Client_readUntilQuiet(client, QUIET_MS));
        ASSERT_GE(received.size(), written.size()) << hex(received);
        EXPECT_EQ(hex(Bytes(received.begin(), received.begin() + written.size())), hex(written)) << "echo";
        // Everything after the echo is the answer, so an empty expected answer requires that
        // nothing followed.
        Bytes answer(received.begin() + written.size(), received.end());
        if (c.isInit)
            expectInitAnswer(answer);
        else
            EXPECT_EQ(hex(answer), hex(c.answer));
        if (c.wellFormedRequest)
            expectedLog.push_back(hex(Bytes(written.end() - (c.isInit ? 6 : 10), written.end())));
    }

    // Request lines in order with rising time stamps; skipped bytes in between.
    std::vector<std::string> requests;
    double previousRequestMs = -1.0;
    bool badChecksumSkipped = false;
    for (const LogLine& line : readLog(sim.logPath)) {
        // Skip lines may appear anywhere among the requests; only request lines are checked for
        // order. A line that failed to parse has empty content, and [0] then reads the terminating
        // zero.
        if (line.content[0] == '?') {
            // Only a skip line naming the whole bad frame counts.
            badChecksumSkipped = badChecksumSkipped || line.content == "? " + hex(badChecksum);
            continue;
        }
        requests.push_back(line.content);
        // Request time stamps must rise strictly.
        EXPECT_GT(line.timeMs, previousRequestMs) << line.content;
        previousRequestMs = line.timeMs;
    }
    EXPECT_EQ(requests, expectedLog);
    EXPECT_TRUE(badChecksumSkipped) << "the frame with the wrong checksum is not logged as skipped";
}

// One fault mode: the simulator's arguments, the request, and what must follow the echo.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    Bytes request;
    bool echoed;
    std::function<void(const Bytes& answer)> checkAnswer;
    double minAnswerMs;          // the last byte arrives no sooner than this after the write
    int exchangesBeforeHangup;   // 0: the line stays up
};

TEST_F(SimTest, FaultModesShapeEchoAndAnswer)
{
    // Every case sets 0x10 to 0x42, so this is the whole reply a sound answer carries.
    const Bytes reply = Ssm_readReply(0x42);
    // Checks compare hex strings, so a failure prints both sides in readable form.
    auto exactly = [](Bytes expected) {
        return [expected](const Bytes& answer) { EXPECT_EQ(hex(answer), hex(expected)); };
    };
    auto nothing = exactly({});
    const FaultCase cases[] = {
        {"silent", {"--silent"}, Ssm_readRequest(0x10), false, nothing, 0, 0},
        {"echo only", {"--echo-only"}, Ssm_readRequest(0x10), true, nothing, 0, 0},
        {"echo only, init", {"--echo-only"}, Ssm_initRequest(), true, nothing, 0, 0},
        {"garbage", {"--garbage", "--seed", "5"}, Ssm_readRequest(0x10), true,
         [reply](const Bytes& answer) {
             EXPECT_EQ(answer.size(), 7u);
             EXPECT_NE(hex(answer), hex(reply));
         },
         0, 0},
        {"garbage, cut", {"--garbage", "--cut", "2"}, Ssm_readRequest(0x10), true,
         [](const Bytes& answer) { EXPECT_EQ(answer.size(), 2u); }, 0, 0},
        {"delay", {"--delay", "600"}, Ssm_readRequest(0x10), true, exactly(reply), 600, 0},
        {"cut read answer", {"--cut", "3"}, Ssm_readRequest(0x10), true, exactly({0x80, 0xF0, 0x10}), 0, 0},
        {"cut init answer", {"--cut", "4"}, Ssm_initRequest(), true,
         [](const Bytes& answer) {
             ASSERT_EQ(answer.size(), 4u);
             EXPECT_EQ(hex(Bytes(answer.begin(), answer.begin() + 3)), "80 F0 10");
         },
         0, 0},
        // 17 bytes at 4800 baud: the last leaves at least 16 byte times (33 ms) after the first.
        {"paced at 4800 baud", {"--pace-4800"}, Ssm_readRequest(0x10), true, exactly(reply), 32, 0},
        // The answer delay counts from the request's last byte on the line:
        // 16 byte times and the 20 ms, not the delay hidden in the echo.
        {"paced, delayed from the request's end", {"--pace-4800", "--delay", "20"}, Ssm_readRequest(0x10), true,
         exactly(reply), 52, 0},
        {"hang up after the second request", {"--hangup-after", "2"}, Ssm_readRequest(0x10), true, exactly(reply), 0,
         2},
    };

    // Each case starts its own simulator on the same link path and stops it at the end, so cases
    // share only the folder and its log file.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--set", "0x10=0x42"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        startAndConnect(args);
        // startAndConnect's fatal failure only left that helper; this ends the test.
        if (HasFatalFailure())
            return;

        // A hang-up case runs as many exchanges as its hang-up count; every other case runs one.
        int exchanges = c.exchangesBeforeHangup > 0 ? c.exchangesBeforeHangup : 1;
        for (int i = 0; i < exchanges; i++) {
            // Taken before the write, so measured times include the echo.
            double writtenAt = TestClock_ms();
            Client_write(client, c.request);
            if (c.echoed) {
                Bytes echo = Client_read(client, c.request.size(), ANSWER_TIMEOUT_MS);
                EXPECT_EQ(hex(echo), hex(c.request)) << "echo";
                // Of these cases only the 600 ms delay exceeds 100; right after the echo, a
                // zero-time poll must find nothing pending.
                if (c.minAnswerMs > 100) {
                    // The echo comes at once, not held back with the delayed answer.
                    struct pollfd more = {client, POLLIN, 0};
                    EXPECT_EQ(poll(&more, 1, 0), 0) << "the answer came together with the echo";
                }
            }
            // Starting at writtenAt makes a case that receives no bytes measure zero.
            double lastByteAt = writtenAt;
            // The quiet wait is stretched by the minimum answer time so a late answer is not
            // mistaken for silence; e.g. the 600 ms delay waits up to 900 ms for a first byte.
            Bytes answer = Client_readUntilQuiet(client, (int)c.minAnswerMs + QUIET_MS, &lastByteAt);
            c.checkAnswer(answer);
            if (c.minAnswerMs > 0) {
                // For the paced and delayed case 52 is the 32 ms floor of byte times plus the 20
                // ms delay.
                EXPECT_GE(lastByteAt - writtenAt, c.minAnswerMs);
            }
        }
        if (c.exchangesBeforeHangup > 0) {
            // After its counted exchanges the simulator drops the line, and the client must see
            // that within the answer time-out.
            EXPECT_TRUE(Client_lineDead(client, ANSWER_TIMEOUT_MS)) << "the line is still up";
            // The simulator stays alive so that its log can be read.
            TestClock_sleepMs(100);
            EXPECT_TRUE(SimChild_alive(&sim));
            // One request line per exchange, so the log holds exactly the hang-up count of lines.
            EXPECT_EQ(readLog(sim.logPath).size(), (size_t)c.exchangesBeforeHangup);
        }

        // Closed before the stop and reset to -1, so TearDown does not close it again.
        close(client);
        client = -1;
        // A clean SIGTERM exit must report status 0.
        EXPECT_EQ(SimChild_stop(&sim, SIGTERM), 0);
    }
}

// --late-once and --fault-replies count read requests only, from 1, and
// touch no other reply: the init answer and the reads around them are sound.
TEST_F(SimTest, OneOffFaultsShapeOnlyTheirReplies)
{
    // By the expectations below, read 2 comes 1500 ms late and reads 3 and 4 are cut to 3 bytes;
    // --cut then shapes only those faulted replies.
    startAndConnect({"--set", "0x10=0x42", "--late-once", "2:1500", "--fault-replies", "3:2", "--cut", "3"});
    ASSERT_FALSE(HasFatalFailure());
    Bytes init = Ssm_initRequest();
    Client_write(client, init);
    // The init exchange goes first, so the read count starts only after it; echo and answer are
    // collected together here.
    Bytes initAnswer = Client_readUntilQuiet(client, QUIET_MS);
    ASSERT_GE(initAnswer.size(), init.size());
    // The six echoed request bytes are stripped before checking the answer's form.
    expectInitAnswer(Bytes(initAnswer.begin() + init.size(), initAnswer.end()));

    const Bytes request = Ssm_readRequest(0x10);
    const Bytes whole = Ssm_readReply(0x42);
    struct Reply {
        Bytes answer;
        double minMs;  // the answer's last byte arrives no sooner than this
    };
    // Expected answer and minimum time for reads 1 to 5, in order.
    const Reply replies[] = {
        {whole, 0}, {whole, 1500}, {Bytes(whole.begin(), whole.begin() + 3), 0},
        {Bytes(whole.begin(), whole.begin() + 3), 0}, {whole, 0},
    };
    for (size_t i = 0; i < sizeof replies / sizeof replies[0]; i++) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        double writtenAt = TestClock_ms();
        Client_write(client, request);
        EXPECT_EQ(hex(Client_read(client, request.size(), ANSWER_TIMEOUT_MS)), hex(request)) << "echo";
        // Reads exactly the expected size before taking the time, and only then any surplus, so
        // the quiet wait stays out of tookMs.
        Bytes answer = Client_read(client, replies[i].answer.size(), ANSWER_TIMEOUT_MS);
        double tookMs = TestClock_ms() - writtenAt;
        answer = concat(answer, Client_readUntilQuiet(client, QUIET_MS));
        EXPECT_EQ(hex(answer), hex(replies[i].answer));
        // Sound reads must come well under 1000 ms, which shows the lateness is confined to read
        // 2.
        if (replies[i].minMs > 0)
            EXPECT_GE(tookMs, replies[i].minMs);
        else
            EXPECT_LT(tookMs, 1000.0) << "a sound reply came late";
    }
}

// After a hang-up the link goes, as an unplugged adapter's name does; with
// --return-after a new line appears under the same name and --hangup-after
// counts anew on it. The path is never left pointing at a dead line.
TEST_F(SimTest, ComesBackAtTheSameLinkAfterHangingUp)
{
    // Each round hangs up after one exchange, and a new line is expected at the same path 300 ms
    // later.
    startAndConnect({"--set", "0x10=0x21", "--hangup-after", "1", "--return-after", "300"});
    ASSERT_FALSE(HasFatalFailure());
    Bytes request = Ssm_readRequest(0x10);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        // 17 bytes: 10 echoed request bytes plus the 7-byte reply.
        EXPECT_EQ(hex(exchange(request, 17)), hex(concat(request, Ssm_readReply(0x21))));
        EXPECT_TRUE(Client_lineDead(client, ANSWER_TIMEOUT_MS));
        close(client);
        client = -1;
        bool gone = false, back = false;
        // Polls the path every 5 ms for up to 5 s. It must first vanish and then reappear; a path
        // that never went away never counts as back.
        for (int waited = 0; waited < 5000 && !back; waited += 5) {
            struct stat link;
            // lstat looks at the link itself, so a link to a missing target still counts as
            // existing and then fails in Client_open.
            bool exists = lstat(sim.linkPath.c_str(), &link) == 0;
            gone = gone || !exists;
            // Opening only after a gap has been seen ensures the new line is tested, not the old
            // dead one.
            if (gone && exists) {
                client = Client_open(sim.linkPath);
                back = client >= 0;
                EXPECT_TRUE(back) << "link back but not to a live line: " << strerror(errno);
                break;
            }
            TestClock_sleepMs(5);
        }
        ASSERT_TRUE(gone) << "the link stayed through the hang-up";
        ASSERT_TRUE(back) << "no new line at the link";
    }
    // One exchange per round over three rounds gives three logged requests.
    EXPECT_EQ(readLog(sim.logPath).size(), 3u);
    EXPECT_EQ(SimChild_stop(&sim, SIGTERM), 0);
    struct stat link;
    // lstat failing after the stop shows the simulator removed its link.
    EXPECT_NE(lstat(sim.linkPath.c_str(), &link), 0) << "link left behind";
}

TEST_F(SimTest, GarbageRepeatsWithTheSameSeed)
{
    // Two separate runs with seed 1234 must produce the same echo and garbage, byte for byte.
    Bytes garbage[2];
    for (Bytes& answer : garbage) {
        startAndConnect({"--garbage", "--seed", "1234"});
        if (HasFatalFailure())
            return;
        Bytes request = Ssm_readRequest(0x0E);
        // Expects echo plus 7 bytes, the size of a single read reply.
        answer = exchange(request, request.size() + 7);
        close(client);
        client = -1;
        EXPECT_EQ(SimChild_stop(&sim, SIGTERM), 0);
    }
    // 17 = 10 echoed request bytes + 7 garbage bytes.
    EXPECT_EQ(garbage[0].size(), 17u);
    EXPECT_EQ(hex(garbage[0]), hex(garbage[1]));
}

// Engine speed from the drive model: the high and low byte of engine speed x 4.
TEST_F(SimTest, DriveModelGivesPlausibleChangingEngineSpeed)
{
    // No --set, so every value comes from the simulator's own drive model.
    startAndConnect({});
    ASSERT_FALSE(HasFatalFailure());
    std::set<int> seen;
    // Samples for 2.5 s, roughly every 100 ms plus the time of two exchanges.
    double end = TestClock_ms() + 2500;
    while (TestClock_ms() < end) {
        int bytes[2];
        for (int i = 0; i < 2; i++) {
            Bytes request = Ssm_readRequest(0x0E + i);
            Client_write(client, request);
            // Echo and reply are read together, 10 + 7 bytes, without a quiet wait, which keeps
            // each sample short.
            Bytes received = Client_read(client, 17, ANSWER_TIMEOUT_MS);
            ASSERT_EQ(received.size(), 17u);
            // Bytes 10 to 14 are the reply's fixed head, and byte 15 is the value.
            ASSERT_EQ(hex(Bytes(received.begin() + 10, received.begin() + 15)), "80 F0 10 02 E8");
            bytes[i] = received[15];
        }
        // E.g. bytes 0x1F and 0x40 give (31 * 256 + 64) / 4 = 2000 rpm.
        int rpm = (bytes[0] * 256 + bytes[1]) / 4;
        EXPECT_GE(rpm, 400);
        EXPECT_LE(rpm, 8000);
        seen.insert(rpm);
        TestClock_sleepMs(100);
    }
    // At least three distinct readings over the run show the model varies the speed.
    EXPECT_GE(seen.size(), 3u) << "engine speed does not change";

    // The temperatures are plausible too: raw value minus 40 is degrees Celsius.
    for (uint32_t address : {0x08u, 0x12u}) {
        Bytes received = exchange(Ssm_readRequest(address), 17);
        ASSERT_EQ(received.size(), 17u);
        // received[15] is promoted to int before the subtraction, so a raw value below 40 gives a
        // negative result and fails instead of wrapping.
        EXPECT_GE(received[15] - 40, 0) << "address " << address;
        EXPECT_LE(received[15] - 40, 110) << "address " << address;
    }
}

TEST_F(SimTest, ClientThatReopensTheLinkStillGetsAnswers)
{
    startAndConnect({"--set", "0x10=0x21"});
    ASSERT_FALSE(HasFatalFailure());
    Bytes request = Ssm_readRequest(0x10);
    Bytes expected = concat(request, Ssm_readReply(0x21));
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(hex(exchange(request, expected.size())), hex(expected));
        // The simulator must keep its side of the link usable while no client holds it.
        close(client);
        TestClock_sleepMs(200);   // no client at all for a while
        client = Client_open(sim.linkPath);
        ASSERT_GE(client, 0);
    }
    // One more exchange after the third reopen.
    EXPECT_EQ(hex(exchange(request, expected.size())), hex(expected));
}

TEST_F(SimTest, StopSignalsEndCleanlyAndRemoveTheLink)
{
    // Each signal gets a fresh simulator, so a failure with one does not carry over to the next.
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        startAndConnect({});
        if (HasFatalFailure())
            return;
        // Stopped while the client still holds the link open; the exit must still be 0 and the
        // link gone.
        EXPECT_EQ(SimChild_stop(&sim, signalNumber), 0);
        struct stat link;
        EXPECT_NE(lstat(sim.linkPath.c_str(), &link), 0) << "link left behind";
        close(client);
        client = -1;
    }
}

TEST_F(SimTest, ReplacesAStaleLinkButNoOtherFile)
{
    // A dangling symbolic link already sits at the link path before the start; the simulator must
    // replace it and serve normally.
    ASSERT_EQ(symlink("/nonexistent/pts/99", sim.linkPath.c_str()), 0);
    startAndConnect({"--set", "0x10=5"});
    ASSERT_FALSE(HasFatalFailure());
    Bytes request = Ssm_readRequest(0x10);
    EXPECT_EQ(hex(exchange(request, 17)), hex(concat(request, Ssm_readReply(5))));
    close(client);
    client = -1;
    EXPECT_EQ(SimChild_stop(&sim, SIGTERM), 0);

    { std::ofstream(sim.linkPath) << "keep me"; }
    std::string errors;
    // The run must fail with status 1 and leave the file's content as it was.
    EXPECT_EQ(SimChild_runToEnd({"--link", sim.linkPath}, &errors), 1);
    EXPECT_EQ(Harness_readFile(sim.linkPath), "keep me");
}

TEST(SimCommandLine, InvalidCommandLinesGiveUsageAndStatus2)
{
    // Each of these must end with status 2 and a usage message on stderr. They cover missing
    // options or values, out-of-range or malformed numbers, an unknown option and fault modes that
    // cannot be combined.
    const std::vector<std::string> cases[] = {
        {},
        {"--log", "/tmp/x.log"},
        {"--link"},
        {"--link", "/tmp/x", "--bogus"},
        {"--link", "/tmp/x", "--set", "0x10"},
        {"--link", "/tmp/x", "--set", "0x10=256"},
        {"--link", "/tmp/x", "--set", "0x1000000=1"},
        {"--link", "/tmp/x", "--set", "zz=1"},
        {"--link", "/tmp/x", "--delay", "-1"},
        {"--link", "/tmp/x", "--delay", "soon"},
        {"--link", "/tmp/x", "--cut", "3x"},
        {"--link", "/tmp/x", "--hangup-after", "0"},
        {"--link", "/tmp/x", "--return-after", "-5"},
        {"--link", "/tmp/x", "--late-once", "3"},
        {"--link", "/tmp/x", "--late-once", "0:150"},
        {"--link", "/tmp/x", "--late-once", "2:x"},
        {"--link", "/tmp/x", "--fault-replies", "3:0"},
        {"--link", "/tmp/x", "--fault-replies", "2:2", "--silent"},
        {"--link", "/tmp/x", "--silent", "--garbage"},
        {"--link", "/tmp/x", "--echo-only", "--silent"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& arg : args)
            joined += arg + " ";
        // The arguments joined by spaces name the failing case in the output.
        SCOPED_TRACE(joined);
        std::string errors;
        EXPECT_EQ(SimChild_runToEnd(args, &errors), 2);
        EXPECT_NE(errors.find("usage:"), std::string::npos) << errors;
    }
}

// Reads the CPU time (user + system) the process has used, in seconds.
double cpuSeconds(pid_t pid)
{
    // Linux provides the process's counters as one line of text in /proc/PID/stat.
    std::string stat = Harness_readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may contain spaces, so splitting starts after the last ')';
    // the first token there is field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 14 and 15 are user and system time in clock ticks; e.g. 30 + 10 ticks at 100 per
    // second is 0.4 s.
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return (double)(user + system) / (double)sysconf(_SC_CLK_TCK);
}

// No client, then a client that has left, then a hung-up line: in none of these
// may the simulator keep a core busy.
TEST_F(SimTest, DoesNotSpinWhileIdle)
{
    // --hangup-after 1 makes the single exchange below end in a hang-up, the third idle state.
    startAndConnect({"--hangup-after", "1"});
    ASSERT_FALSE(HasFatalFailure());
    // First idle state: no client at all for a second.
    close(client);
    client = -1;
    double startedAt = TestClock_ms();
    TestClock_sleepMs(1000);
    // Second idle state: the client that left above; the simulator must still accept a new one.
    client = Client_open(sim.linkPath);
    ASSERT_GE(client, 0);
    Bytes request = Ssm_readRequest(0x10);
    Client_write(client, request);
    EXPECT_EQ(Client_read(client, 17, ANSWER_TIMEOUT_MS).size(), 17u);
    EXPECT_TRUE(Client_lineDead(client, ANSWER_TIMEOUT_MS));
    // Third idle state: a hung-up line for a second.
    TestClock_sleepMs(1000);
    double elapsedSeconds = (TestClock_ms() - startedAt) / 1000.0;
    // CPU time counts the whole life of the process, start-up and the exchange included. It must
    // stay under a quarter of one core over the span; e.g. 2.1 s elapsed allows under 0.525 s.
    EXPECT_LT(cpuSeconds(sim.pid), 0.25 * elapsedSeconds);
}

struct FixedValue {
    uint32_t address;
    uint8_t value;
};

// Values fixed for the batched-read tests, one per address.
const std::vector<FixedValue> BATCH_VALUES = {
    {0x10, 0x05}, {0x24, 0x90}, {0x08, 0x7B}, {0x12, 0x44}, {0x0E, 0x1A}, {0x0F, 0xF8}, {0x123456, 0xA5},
};

// Each value becomes a --set pair in decimal; e.g. {0x24, 0x90} gives --set 36=144.
std::vector<std::string> setArgs(const std::vector<FixedValue>& values)
{
    std::vector<std::string> args;
    for (const FixedValue& fixed : values)
        args.insert(args.end(), {"--set", std::to_string(fixed.address) + "=" + std::to_string(fixed.value)});
    return args;
}

// Looks each address up in BATCH_VALUES in request order, repeats included. An address missing
// from the table adds nothing, which would make the reply short.
Bytes valuesAt(const std::vector<uint32_t>& addresses)
{
    Bytes values;
    for (uint32_t address : addresses)
        for (const FixedValue& fixed : BATCH_VALUES)
            if (fixed.address == address)
                values.push_back(fixed.value);
    return values;
}

// One batched read: the addresses asked for, and whether the ECU answers.
struct BatchCase {
    const char* name;
    std::vector<uint32_t> addresses;
    bool answered;
};

// A read naming n addresses is echoed and answered with one frame of n values
// in the order asked; one naming more than the ECU's limit gets the echo only.
// Every request is logged whole, all its addresses included.
TEST_F(SimTest, BatchedReadsAnswerEveryAddressInOrderUpToTheLimit)
{
    std::vector<std::string> args = setArgs(BATCH_VALUES);
    // A limit of 6 makes the seven-address case exceed it.
    args.insert(args.end(), {"--max-addresses", "6"});
    startAndConnect(args);
    ASSERT_FALSE(HasFatalFailure());
    const BatchCase cases[] = {
        {"one address: today's single read", {0x10}, true},
        {"five addresses", {0x10, 0x24, 0x08, 0x12, 0x123456}, true},
        {"six with engine speed's two bytes", {0x0E, 0x0F, 0x10, 0x24, 0x08, 0x12}, true},
        {"order of the request, repeats included", {0x12, 0x0F, 0x0E, 0x12}, true},
        {"seven: over the limit", {0x0E, 0x0F, 0x10, 0x24, 0x08, 0x12, 0x123456}, false},
        {"a read within the limit after one over it", {0x0E, 0x0F}, true},
    };
    std::vector<std::string> expectedLog;
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes request = Ssm_batchedReadRequest(c.addresses);
        // An unanswered request expects its echo alone.
        Bytes expected = c.answered ? concat(request, Ssm_batchedReadReply(valuesAt(c.addresses))) : request;
        EXPECT_EQ(hex(exchange(request, expected.size())), hex(expected));
        // Every request is expected in the log, the one over the limit too.
        expectedLog.push_back(hex(request));
    }
    // A one-address batched request is the single read request byte for byte: data size 2 + 3 = 5.
    EXPECT_EQ(hex(Ssm_batchedReadRequest({0x10})), hex(Ssm_readRequest(0x10)));

    std::vector<std::string> logged;
    for (const LogLine& line : readLog(sim.logPath))
        logged.push_back(line.content);
    EXPECT_EQ(logged, expectedLog);
}

// An older ECU answers reads of one address and nothing else.
TEST_F(SimTest, SingleOnlyEcuAnswersOneAddressReadsOnly)
{
    std::vector<std::string> args = setArgs(BATCH_VALUES);
    // Same fixed values, so any difference from the batched test comes from this option alone.
    args.push_back("--single-only");
    startAndConnect(args);
    ASSERT_FALSE(HasFatalFailure());
    const BatchCase cases[] = {
        {"two addresses", {0x0E, 0x0F}, false},
        {"one address", {0x0F}, true},
        {"five addresses", {0x10, 0x24, 0x08, 0x12, 0x123456}, false},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes request = Ssm_batchedReadRequest(c.addresses);
        Bytes expected = c.answered ? concat(request, Ssm_batchedReadReply(valuesAt(c.addresses))) : request;
        EXPECT_EQ(hex(exchange(request, expected.size())), hex(expected));
    }
}

// Both bytes of a 2-byte value come from one instant: with engine speed
// stepping between 2047.75 and 2048 rpm (0x1FFF and 0x2000 counts, across a
// multiple of 64 rpm) every 7 ms, a batched read never mixes the two.
TEST_F(SimTest, BatchedReadOfATwoByteValueIsNeverTorn)
{
    // Both bytes switch together every 7 ms, so only 1F FF and 20 00 are whole values; a torn
    // reply would pair 1F with 00 or 20 with FF.
    startAndConnect({"--step", "0x0E=0x1F,0x20,7", "--step", "0x0F=0xFF,0x00,7"});
    ASSERT_FALSE(HasFatalFailure());
    const Bytes request = Ssm_batchedReadRequest({0x0E, 0x0F});
    const std::string below = hex(Ssm_batchedReadReply({0x1F, 0xFF}));
    const std::string above = hex(Ssm_batchedReadReply({0x20, 0x00}));
    std::set<std::string> seen;
    // At least 300 reads, then more, up to 20000, until both values have been seen.
    for (int i = 0; i < 20000 && (i < 300 || seen.size() < 2); i++) {
        Client_write(client, request);
        // The echo plus an 8-byte reply: 5 head bytes, 2 values and the checksum.
        Bytes received = Client_read(client, request.size() + 8, ANSWER_TIMEOUT_MS);
        ASSERT_EQ(received.size(), request.size() + 8);
        std::string reply = hex(Bytes(received.begin() + request.size(), received.end()));
        ASSERT_TRUE(reply == below || reply == above) << "torn: " << reply;
        seen.insert(reply);
    }
    EXPECT_EQ(seen.size(), 2u) << "the value never changed during the run";
}

// The fault options shape batched replies as they do single ones.
TEST_F(SimTest, FaultModesShapeBatchedReplies)
{
    // Five addresses: a reply of 5 + 5 + 1 = 11 bytes.
    const std::vector<uint32_t> addresses = {0x0E, 0x0F, 0x10, 0x24, 0x08};
    const Bytes reply = Ssm_batchedReadReply(valuesAt(addresses));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const Bytes& answer)> check;
        double minAnswerMs;
        bool hangsUp;
    };
    // cut 7 keeps the reply's first 7 bytes. Garbage must also be 7 bytes, but unlike that prefix.
    const Case cases[] = {
        {"echo only", {"--echo-only"}, [](const Bytes& answer) { EXPECT_EQ(hex(answer), ""); }, 0, false},
        {"cut", {"--cut", "7"},
         [&](const Bytes& answer) { EXPECT_EQ(hex(answer), hex(Bytes(reply.begin(), reply.begin() + 7))); }, 0, false},
        {"garbage", {"--garbage", "--seed", "3"},
         [&](const Bytes& answer) {
             EXPECT_EQ(answer.size(), 7u);
             EXPECT_NE(hex(answer), hex(Bytes(reply.begin(), reply.begin() + 7)));
         },
         0, false},
        {"late", {"--late-once", "1:500"}, [&](const Bytes& answer) { EXPECT_EQ(hex(answer), hex(reply)); }, 500,
         false},
        {"hang-up", {"--hangup-after", "1"}, [&](const Bytes& answer) { EXPECT_EQ(hex(answer), hex(reply)); }, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = setArgs(BATCH_VALUES);
        args.insert(args.end(), c.args.begin(), c.args.end());
        startAndConnect(args);
        if (HasFatalFailure())
            return;
        Bytes request = Ssm_batchedReadRequest(addresses);
        double writtenAt = TestClock_ms();
        Client_write(client, request);
        EXPECT_EQ(hex(Client_read(client, request.size(), ANSWER_TIMEOUT_MS)), hex(request)) << "echo";
        double lastByteAt = writtenAt;
        // The quiet wait is stretched by the lateness so the 500 ms case is not read as silence.
        c.check(Client_readUntilQuiet(client, (int)c.minAnswerMs + QUIET_MS, &lastByteAt));
        if (c.minAnswerMs > 0) {
            EXPECT_GE(lastByteAt - writtenAt, c.minAnswerMs);
        }
        if (c.hangsUp) {
            EXPECT_TRUE(Client_lineDead(client, ANSWER_TIMEOUT_MS)) << "the line is still up";
        }
        close(client);
        client = -1;
        EXPECT_EQ(SimChild_stop(&sim, SIGTERM), 0);
    }
}

// --corrupt changes about the given share of read reply bytes, single and
// batched alike, never their number and never the echo; the same seed gives
// the same bytes.
TEST_F(SimTest, CorruptChangesAShareOfReplyBytesRepeatably)
{
    // Six addresses: a 12-byte batched reply alongside the 7-byte single one.
    const std::vector<uint32_t> batch = {0x0E, 0x0F, 0x10, 0x24, 0x08, 0x12};
    const Bytes requests[] = {Ssm_readRequest(0x10), Ssm_batchedReadRequest(batch)};
    const Bytes replies[] = {Ssm_readReply(0x05), Ssm_batchedReadReply(valuesAt(batch))};
    Bytes runs[2];
    for (Bytes& run : runs) {
        std::vector<std::string> args = setArgs(BATCH_VALUES);
        args.insert(args.end(), {"--corrupt", "0.25", "--seed", "11"});
        startAndConnect(args);
        if (HasFatalFailure())
            return;
        // Index 0 counts single reads and 1 batched ones, alternating with i.
        size_t changed[2] = {0, 0}, total[2] = {0, 0};
        // 80 exchanges, 40 of each kind: 280 single and 480 batched reply bytes checked.
        for (int i = 0; i < 80; i++) {
            const Bytes& request = requests[i % 2];
            const Bytes& reply = replies[i % 2];
            Client_write(client, request);
            Bytes received = Client_read(client, request.size() + reply.size(), ANSWER_TIMEOUT_MS);
            // The size must match exactly, since corruption may change bytes but never their
            // number.
            ASSERT_EQ(received.size(), request.size() + reply.size());
            ASSERT_EQ(hex(Bytes(received.begin(), received.begin() + request.size())), hex(request)) << "echo";
            for (size_t k = 0; k < reply.size(); k++)
                changed[i % 2] += received[request.size() + k] != reply[k];
            total[i % 2] += reply.size();
            run.insert(run.end(), received.begin(), received.end());
        }
        EXPECT_EQ(hex(Client_readUntilQuiet(client, QUIET_MS)), "") << "bytes beyond the replies";
        for (int kind = 0; kind < 2; kind++) {
            SCOPED_TRACE(kind == 0 ? "single" : "batched");
            double share = (double)changed[kind] / (double)total[kind];
            // 0.25 was asked for; 0.12 to 0.40 allows for spread over a few hundred bytes.
            EXPECT_GT(share, 0.12);
            EXPECT_LT(share, 0.40);
        }
        close(client);
        client = -1;
        EXPECT_EQ(SimChild_stop(&sim, SIGTERM), 0);
    }
    // Both runs use seed 11 and must match byte for byte, echoes and replies alike.
    EXPECT_EQ(hex(runs[0]), hex(runs[1]));
}

TEST(SimCommandLine, BatchAndNoiseOptionsRejectBadValues)
{
    // 0 and 85 addresses are rejected; 2 + 3 * 85 = 257 would not fit the one-byte data size,
    // while 84 gives 254. --corrupt rejects values above 1, below 0, with trailing text, or
    // missing.
    const std::vector<std::string> cases[] = {
        {"--link", "/tmp/x", "--max-addresses", "0"},
        {"--link", "/tmp/x", "--max-addresses", "85"},
        {"--link", "/tmp/x", "--max-addresses", "many"},
        {"--link", "/tmp/x", "--corrupt", "1.5"},
        {"--link", "/tmp/x", "--corrupt", "-0.1"},
        {"--link", "/tmp/x", "--corrupt", "0.1x"},
        {"--link", "/tmp/x", "--corrupt"},
    };
    for (const std::vector<std::string>& args : cases) {
        // args[2] is the option under test and args[3] its value if present; the last case has
        // only three entries.
        SCOPED_TRACE(args[2] + " " + (args.size() > 3 ? args[3] : ""));
        std::string errors;
        EXPECT_EQ(SimChild_runToEnd(args, &errors), 2);
        EXPECT_NE(errors.find("usage:"), std::string::npos) << errors;
    }
}

}  // namespace
