// ssm-ecu-sim: an engine control unit speaking SSM on a pseudo-terminal, for
// trying and testing dialcam without a car. See SimOptions_printUsage for the
// command line.
//
// One thread, one poll loop: bytes from the client are echoed at once (as the
// car's K-line does), collected into request frames and answered from a drive
// model; answers and paced bytes leave through a scheduled output queue.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <random>
#include <unistd.h>

#include "faults.h"
#include "pty_link.h"
#include "sim_clock.h"
#include "sim_log.h"
#include "sim_options.h"
#include "ssm_ecu.h"
#include "ssm_framing.h"
#include "tx_queue.h"

static const char* const PROGRAM_NAME = "ssm-ecu-sim";
static const int SSM_LINE_BAUD = 4800;
static const int EXIT_USAGE = 2;
static const int EXIT_SETUP_FAILED = 1;
// Longest sleep of the loop when nothing is scheduled; signals wake it sooner.
static const double IDLE_WAIT_MS = 1000.0;
// Closing the master discards what the client has not read yet, so a hangup
// waits until the client has taken the last answer: at least the settle time
// (bytes written may take a moment to show up in the client's queue), at most
// the drain limit (a client that stopped reading does not keep the line up).
static const double HANGUP_SETTLE_MS = 50.0;
static const double HANGUP_DRAIN_LIMIT_MS = 2000.0;
static const double HANGUP_CHECK_MS = 10.0;
// Pause after the line reports an error, so that a broken line does not spin a core.
static const useconds_t ERROR_PAUSE_US = 100000;

// The simulator's one state record.
struct Simulator {
    SimOptions options;
    PtyLink link;
    FrameAssembler frames;
    TxQueue output;
    std::mt19937 random;
    long requestsSeen = 0;         // on the current line: --hangup-after counts these
    long readsSeen = 0;            // over the whole run: --late-once and --fault-replies count these
    bool lineOpen = false;
    bool outputBlocked = false;
    double hangupSinceMs = -1.0;   // when the hangup was decided; negative: none pending
    double returnAtMs = -1.0;      // when a new line is published; negative: none due
};

static Simulator sim;
static volatile sig_atomic_t stopRequested = 0;

static void onStopSignal(int)
{
    stopRequested = 1;
}

// Stop signals are blocked except while waiting in ppoll, so none slips in
// between the test of stopRequested and the wait. Returns the mask to wait with.
static sigset_t installSignalHandlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&stopSignals, signalNumber);
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        sigdelset(&waitMask, signalNumber);
    return waitMask;
}

// The line and its name go, as an unplugged adapter's device does; with
// --return-after a new line appears under the same name later.
static void hangUp(double nowMs)
{
    PtyLink_close(&sim.link);
    sim.lineOpen = false;
    sim.hangupSinceMs = -1.0;
    sim.output.items.clear();
    sim.frames.count = 0;
    if (sim.options.returnAfterMs >= 0)
        sim.returnAtMs = nowMs + (double)sim.options.returnAfterMs;
}

static void returnWhenDue(double nowMs)
{
    if (sim.returnAtMs < 0.0 || nowMs < sim.returnAtMs)
        return;
    sim.returnAtMs = -1.0;
    if (!PtyLink_open(&sim.link, sim.options.linkPath, SSM_LINE_BAUD, PROGRAM_NAME)) {
        // Tried again a moment later rather than given up: the test or user
        // waiting for the line would otherwise wait forever.
        sim.returnAtMs = nowMs + IDLE_WAIT_MS;
        return;
    }
    sim.lineOpen = true;
    sim.outputBlocked = false;
    sim.requestsSeen = 0;
}

// The line goes quiet now and closes once the client has read the rest.
static void beginHangup(double nowMs)
{
    sim.hangupSinceMs = nowMs;
    sim.output.items.clear();
}

static void finishHangupWhenDrained(double nowMs)
{
    double waitedMs = nowMs - sim.hangupSinceMs;
    if (waitedMs < HANGUP_SETTLE_MS)
        return;
    if (PtyLink_unreadBytes(&sim.link) <= 0 || waitedMs >= HANGUP_DRAIN_LIMIT_MS)
        hangUp(nowMs);
}

// The --set bytes, followed by the --step bytes as they are `laterMs` from
// now (a later entry wins).
static std::vector<SimFixedByte> bytesFixedIn(double laterMs)
{
    std::vector<SimFixedByte> fixed = sim.options.fixedBytes;
    if (sim.options.stepBytes.empty())
        return fixed;
    long long atMs = (long long)(SimClock_monotonicMs() + laterMs);
    for (const SimStepByte& step : sim.options.stepBytes) {
        bool odd = (atMs / step.periodMs) % 2 == 1;
        fixed.push_back(SimFixedByte{step.address, odd ? step.oddValue : step.evenValue});
    }
    return fixed;
}

static void handleRequest(const std::vector<uint8_t>& request, double nowMs)
{
    SimLog_request(nowMs, request.data(), request.size());
    sim.requestsSeen++;
    bool isRead = request.size() > 4 && request[4] == SSM_COMMAND_READ_ADDRESSES;
    if (isRead)
        sim.readsSeen++;
    // The pty hands the request over at once; on a paced line it reaches
    // the ECU only once its last byte has crossed the line, as its echo
    // shows. The ECU takes its values then, and counts its answer delay from
    // then.
    double arrivedMs = nowMs;
    if (sim.options.pace4800)
        arrivedMs += (double)request.size() * BYTE_TIME_4800_MS;
    std::vector<uint8_t> answer =
        Ecu_answer(request, arrivedMs / 1000.0, bytesFixedIn(arrivedMs - nowMs), sim.options.maxAddresses);
    std::vector<uint8_t> sent = answer;
    if (Faults_appliesTo(sim.options, isRead, sim.readsSeen)) {
        sent = Faults_shapeAnswer(sim.options, answer, &sim.random);
        if (isRead)
            Faults_corrupt(sim.options, &sent, &sim.random);
    }
    double dueMs = arrivedMs + Faults_answerDelayMs(sim.options, isRead, sim.readsSeen);
    TxQueue_add(&sim.output, sent.data(), sent.size(), dueMs);
    if (sim.options.hangupAfter > 0 && sim.requestsSeen == sim.options.hangupAfter)
        TxQueue_addHangupMark(&sim.output, dueMs);
}

static void processFrames(double nowMs)
{
    FrameEvent event;
    while (Framing_next(&sim.frames, nowMs, &event) != FRAME_NONE) {
        if (event.kind == FRAME_REQUEST)
            handleRequest(event.bytes, nowMs);
        else
            SimLog_skipped(nowMs, event.bytes.data(), event.bytes.size());
    }
}

static void sendOutput(double nowMs)
{
    if (sim.outputBlocked)
        return;
    switch (TxQueue_send(&sim.output, sim.link.masterFd, nowMs)) {
    case TX_BLOCKED:
        sim.outputBlocked = true;
        break;
    case TX_HANGUP:
        beginHangup(nowMs);
        break;
    case TX_FAILED:
        // Nobody can receive these bytes; keeping them would only retry forever.
        sim.output.items.clear();
        break;
    case TX_IDLE:
        break;
    }
}

static void receiveInput()
{
    uint8_t buffer[FRAME_READ_CHUNK];
    size_t room = std::min(sizeof buffer, Framing_space(&sim.frames));
    ssize_t count = read(sim.link.masterFd, buffer, room);
    if (count <= 0) {
        if (count == 0 || (errno != EAGAIN && errno != EINTR))
            usleep(ERROR_PAUSE_US);
        return;
    }
    // While the line is closing, what the client still sends goes nowhere.
    if (sim.hangupSinceMs >= 0.0)
        return;
    double nowMs = SimClock_nowMs();
    if (Faults_echoes(sim.options))
        TxQueue_add(&sim.output, buffer, (size_t)count, nowMs);
    Framing_append(&sim.frames, buffer, (size_t)count, nowMs);
}

// How long the loop may sleep: until the next output is due, the waiting
// partial frame expires, or the idle limit.
static double waitLimitMs(double nowMs)
{
    double limit = nowMs + IDLE_WAIT_MS;
    double nextOutput = TxQueue_nextReadyMs(&sim.output);
    if (sim.lineOpen && !sim.outputBlocked && nextOutput >= 0.0 && nextOutput < limit)
        limit = nextOutput;
    double frameDeadline = Framing_deadlineMs(&sim.frames);
    if (sim.lineOpen && sim.hangupSinceMs < 0.0 && frameDeadline >= 0.0 && frameDeadline < limit)
        limit = frameDeadline;
    if (sim.hangupSinceMs >= 0.0 && nowMs + HANGUP_CHECK_MS < limit)
        limit = nowMs + HANGUP_CHECK_MS;
    if (!sim.lineOpen && sim.returnAtMs >= 0.0 && sim.returnAtMs < limit)
        limit = sim.returnAtMs;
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
            processFrames(nowMs);
            sendOutput(nowMs);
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
        SimOptions_printUsage(stdout, argv[0]);
        return 0;
    }
    if (!SimOptions_parse(argc, argv, &sim.options)) {
        SimOptions_printUsage(stderr, argv[0]);
        return EXIT_USAGE;
    }
    SimClock_start();
    sigset_t waitMask = installSignalHandlers();
    sim.random.seed(sim.options.seedGiven ? sim.options.seed : (uint32_t)(time(nullptr) ^ getpid()));
    sim.output.paced = sim.options.pace4800;
    if (!sim.options.logPath.empty() && !SimLog_open(sim.options.logPath.c_str()))
        return EXIT_SETUP_FAILED;
    if (!PtyLink_open(&sim.link, sim.options.linkPath, SSM_LINE_BAUD, PROGRAM_NAME)) {
        SimLog_close();
        return EXIT_SETUP_FAILED;
    }
    sim.lineOpen = true;
    printf("ready %s\n", sim.options.linkPath.c_str());
    fflush(stdout);

    runLoop(&waitMask);

    PtyLink_close(&sim.link);
    SimLog_close();
    return 0;
}
