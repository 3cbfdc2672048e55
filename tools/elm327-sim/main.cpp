// elm327-sim: an ELM327 OBD-II adapter with a car behind it, on a
// pseudo-terminal, for trying and testing dialcam without a car. See
// ElmOptions_printUsage for the command line.
//
// One thread, one poll loop: bytes from the client are echoed as they come
// (while echo is on) and collected into command lines; each line at its CR is
// answered by the adapter's interpreter in timed pieces, which go into a paced
// output queue when they are due.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <random>
#include <unistd.h>

#include "elm_adapter.h"
#include "elm_log.h"
#include "elm_options.h"
#include "elm_output.h"
#include "pty_link.h"
#include "sim_clock.h"

static const char* const PROGRAM_NAME = "elm327-sim";
static const int EXIT_USAGE = 2;
static const int EXIT_SETUP_FAILED = 1;
// Longest sleep of the loop when nothing is scheduled; signals wake it sooner.
static const double IDLE_WAIT_MS = 1000.0;
// A hangup waits until the client has read the last answer (see ssm-ecu-sim):
// at least the settle time, at most the drain limit.
static const double HANGUP_SETTLE_MS = 50.0;
static const double HANGUP_DRAIN_LIMIT_MS = 2000.0;
static const double HANGUP_CHECK_MS = 10.0;
static const useconds_t ERROR_PAUSE_US = 100000;
// The adapter's input buffer; a longer line is cut, as a real one would be.
static const size_t MAX_LINE = 128;

// An answer's piece of text with the time it is due.
struct DuePiece {
    double dueMs;
    std::string text;
};

// The simulator's one state record.
struct Simulator {
    ElmOptions options;
    PtyLink link;
    ElmAdapter adapter;
    ElmOutput output;
    std::mt19937 random;
    std::string line;                    // the command line being received
    std::vector<DuePiece> pending;       // the answer not yet queued for output
    bool busy = false;                   // a command is being answered: its prompt is not out yet
    bool interruptible = false;          // ... and a byte received now stops it
    long linesSeen = 0;                  // on the current line: --hangup-after counts these
    bool hangupDue = false;              // hang up once the current answer is out
    bool lineOpen = false;
    bool outputBlocked = false;
    double hangupSinceMs = -1.0;
    double returnAtMs = -1.0;
};

static Simulator sim;
static volatile sig_atomic_t stopRequested = 0;
static volatile sig_atomic_t ignitionSwitchedOn = 0;

static void onStopSignal(int)
{
    stopRequested = 1;
}

static void onIgnitionSignal(int)
{
    ignitionSwitchedOn = 1;
}

// Signals are blocked except while waiting in ppoll, so none slips in between
// the tests of the flags and the wait. Returns the mask to wait with.
static sigset_t installSignalHandlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    sigset_t handled;
    sigemptyset(&handled);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        action.sa_handler = signalNumber == SIGUSR1 ? onIgnitionSignal : onStopSignal;
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&handled, signalNumber);
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &handled, &waitMask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigdelset(&waitMask, signalNumber);
    return waitMask;
}

static bool ignitionOn(double nowMs)
{
    if (ignitionSwitchedOn)
        return true;
    return !sim.options.ignitionOffUntilSignal && nowMs >= (double)sim.options.ignitionOffMs;
}

// CR becomes CR LF while line feeds are on.
static std::string withLineEnds(const std::string& text)
{
    if (!sim.adapter.settings.linefeeds)
        return text;
    std::string result;
    for (char c : text) {
        result.push_back(c);
        if (c == '\r')
            result.push_back('\n');
    }
    return result;
}

static void hangUp(double nowMs)
{
    PtyLink_close(&sim.link);
    sim.lineOpen = false;
    sim.hangupSinceMs = -1.0;
    sim.hangupDue = false;
    ElmOutput_clear(&sim.output);
    sim.pending.clear();
    sim.busy = false;
    sim.line.clear();
    if (sim.options.returnAfterMs >= 0)
        sim.returnAtMs = nowMs + (double)sim.options.returnAfterMs;
}

// A new line under the same name is a newly plugged-in adapter.
static void returnWhenDue(double nowMs)
{
    if (sim.returnAtMs < 0.0 || nowMs < sim.returnAtMs)
        return;
    sim.returnAtMs = -1.0;
    if (!PtyLink_open(&sim.link, sim.options.linkPath, sim.options.baud, PROGRAM_NAME)) {
        sim.returnAtMs = nowMs + IDLE_WAIT_MS;
        return;
    }
    sim.lineOpen = true;
    sim.outputBlocked = false;
    sim.linesSeen = 0;
    ElmAdapter_powerUp(&sim.adapter);
}

static void finishHangupWhenDrained(double nowMs)
{
    double waitedMs = nowMs - sim.hangupSinceMs;
    if (waitedMs < HANGUP_SETTLE_MS)
        return;
    if (PtyLink_unreadBytes(&sim.link) <= 0 || waitedMs >= HANGUP_DRAIN_LIMIT_MS)
        hangUp(nowMs);
}

// Moves the pieces that are due into the output; the prompt going out ends the command.
static void queueDuePieces(double nowMs)
{
    size_t taken = 0;
    while (taken < sim.pending.size() && sim.pending[taken].dueMs <= nowMs) {
        ElmOutput_add(&sim.output, sim.pending[taken].text, nowMs);
        taken++;
    }
    sim.pending.erase(sim.pending.begin(), sim.pending.begin() + (long)taken);
    if (sim.busy && sim.pending.empty())
        sim.busy = false;
    if (sim.hangupDue && !sim.busy && sim.output.bytes.empty() && sim.hangupSinceMs < 0.0)
        sim.hangupSinceMs = nowMs;
}

static void answerLine(double nowMs)
{
    std::string received = sim.line;
    sim.line.clear();
    ElmLog_command(nowMs, received);
    sim.linesSeen++;
    ElmAnswer answer;
    ElmAdapter_handle(&sim.adapter, sim.options, received, nowMs / 1000.0, ignitionOn(nowMs), &sim.random, &answer);
    if (answer.ecuAnswered)
        ElmLog_ecuAnswer(nowMs, answer.ecuMessage);
    for (const ElmPiece& piece : answer.pieces)
        sim.pending.push_back(DuePiece{nowMs + piece.afterMs, piece.text});
    sim.busy = true;
    sim.interruptible = answer.interruptible;
    if (sim.options.hangupAfter > 0 && sim.linesSeen == sim.options.hangupAfter)
        sim.hangupDue = true;
    queueDuePieces(nowMs);
}

// A byte while an OBD request is under way stops it, as on the real chip.
static void interrupt(double nowMs)
{
    sim.pending.clear();
    sim.pending.push_back(DuePiece{nowMs, withLineEnds("STOPPED\r\r>")});
    queueDuePieces(nowMs);
}

static void takeByte(uint8_t byte, double nowMs)
{
    if (sim.busy) {
        // During a reset the adapter hears nothing.
        if (sim.interruptible)
            interrupt(nowMs);
        return;
    }
    if (byte == '\0' || byte == '\n') {
        // Ignored by the adapter, as line feeds of terminals that send CR LF.
        return;
    }
    if (sim.adapter.settings.echo)
        ElmOutput_add(&sim.output, withLineEnds(std::string(1, (char)byte)), nowMs);
    if (byte == '\r') {
        answerLine(nowMs);
        return;
    }
    if (sim.line.size() < MAX_LINE)
        sim.line.push_back((char)byte);
}

static void receiveInput()
{
    uint8_t buffer[256];
    ssize_t count = read(sim.link.masterFd, buffer, sizeof buffer);
    if (count <= 0) {
        if (count == 0 || (errno != EAGAIN && errno != EINTR))
            usleep(ERROR_PAUSE_US);
        return;
    }
    if (sim.hangupSinceMs >= 0.0 || sim.hangupDue)
        return;
    double nowMs = SimClock_nowMs();
    for (ssize_t i = 0; i < count; i++)
        takeByte(buffer[i], nowMs);
}

static void sendOutput(double nowMs)
{
    if (sim.outputBlocked)
        return;
    switch (ElmOutput_send(&sim.output, sim.link.masterFd, nowMs)) {
    case ELM_SEND_BLOCKED:
        sim.outputBlocked = true;
        break;
    case ELM_SEND_FAILED:
        ElmOutput_clear(&sim.output);
        break;
    case ELM_SEND_IDLE:
        break;
    }
}

static double earlier(double limit, double candidate)
{
    return candidate >= 0.0 && candidate < limit ? candidate : limit;
}

static double waitLimitMs(double nowMs)
{
    double limit = nowMs + IDLE_WAIT_MS;
    if (sim.lineOpen && !sim.outputBlocked)
        limit = earlier(limit, ElmOutput_nextDueMs(&sim.output));
    if (sim.lineOpen && !sim.pending.empty())
        limit = earlier(limit, sim.pending.front().dueMs);
    if (sim.hangupSinceMs >= 0.0)
        limit = earlier(limit, nowMs + HANGUP_CHECK_MS);
    if (!sim.lineOpen)
        limit = earlier(limit, sim.returnAtMs);
    return limit > nowMs ? limit - nowMs : 0.0;
}

static void waitForEvents(const sigset_t* waitMask)
{
    double waitMs = waitLimitMs(SimClock_nowMs());
    struct timespec timeout;
    timeout.tv_sec = (time_t)(waitMs / 1000.0);
    timeout.tv_nsec = (long)((waitMs - (double)timeout.tv_sec * 1000.0) * 1.0e6);
    struct pollfd line = {sim.link.masterFd, POLLIN, 0};
    if (sim.outputBlocked)
        line.events |= POLLOUT;
    int ready = ppoll(&line, sim.lineOpen ? 1 : 0, &timeout, waitMask);
    if (ready <= 0 || !sim.lineOpen)
        return;
    if (line.revents & POLLOUT)
        sim.outputBlocked = false;
    if (line.revents & (POLLIN | POLLHUP | POLLERR))
        receiveInput();
}

static void runLoop(const sigset_t* waitMask)
{
    while (!stopRequested) {
        double nowMs = SimClock_nowMs();
        if (sim.lineOpen && sim.hangupSinceMs >= 0.0) {
            finishHangupWhenDrained(nowMs);
        } else if (sim.lineOpen) {
            queueDuePieces(nowMs);
            sendOutput(nowMs);
            queueDuePieces(nowMs);
        } else {
            returnWhenDue(nowMs);
        }
        waitForEvents(waitMask);
    }
}

static int wantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
            return 1;
    return 0;
}

int main(int argc, char** argv)
{
    if (wantsHelp(argc, argv)) {
        ElmOptions_printUsage(stdout, argv[0]);
        return 0;
    }
    if (!ElmOptions_parse(argc, argv, &sim.options)) {
        ElmOptions_printUsage(stderr, argv[0]);
        return EXIT_USAGE;
    }
    SimClock_start();
    sigset_t waitMask = installSignalHandlers();
    sim.random.seed(sim.options.seedGiven ? sim.options.seed : (uint32_t)(time(nullptr) ^ getpid()));
    ElmOutput_setBaud(&sim.output, sim.options.baud);
    ElmAdapter_powerUp(&sim.adapter);
    if (!sim.options.logPath.empty() && !ElmLog_open(sim.options.logPath.c_str()))
        return EXIT_SETUP_FAILED;
    if (!PtyLink_open(&sim.link, sim.options.linkPath, sim.options.baud, PROGRAM_NAME)) {
        ElmLog_close();
        return EXIT_SETUP_FAILED;
    }
    sim.lineOpen = true;
    printf("ready %s\n", sim.options.linkPath.c_str());
    fflush(stdout);

    runLoop(&waitMask);

    PtyLink_close(&sim.link);
    ElmLog_close();
    return 0;
}
