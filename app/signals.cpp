// The stop signals are taken by a thread of their own with sigwait instead
// of a handler. What the second signal has to do, flushing the standard
// streams, is not allowed in a signal handler (stdio takes locks and may be
// interrupted half way through a printf); on a thread that received the
// signal synchronously it is ordinary code.
#include "app/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

static std::atomic<int> stopSignals{0};
static void (*onSecondSignal)(int signalNumber) = nullptr;

static void Signals_stopSet(sigset_t *set)
{
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

// How long the second signal waits for the standard streams to take what
// is buffered (a pipe that nobody reads would take it never).
enum { SIGNALS_FLUSH_BOUND_S = 2 };

static volatile sig_atomic_t endingSignal = 0;

// Ends the process by `signalNumber` itself, as its parent expects of a
// process stopped by a signal. Uses only async-signal-safe calls, so that
// the flush's time-out handler may call it too.
[[noreturn]] static void Signals_dieBy(int signalNumber)
{
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

static void Signals_onFlushTimeout(int alarmSignal)
{
    (void)alarmSignal;
    Signals_dieBy(endingSignal);
}

void Signals_endBy(int signalNumber)
{
    endingSignal = signalNumber;
    struct sigaction timeout = {};
    timeout.sa_handler = Signals_onFlushTimeout;
    sigemptyset(&timeout.sa_mask);
    sigaction(SIGALRM, &timeout, nullptr);
    alarm(SIGNALS_FLUSH_BOUND_S);
    fflush(stdout);
    fflush(stderr);
    Signals_dieBy(signalNumber);
}

static void *Signals_receive(void *argument)
{
    (void)argument;
    sigset_t stop;
    Signals_stopSet(&stop);
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&stop, &signalNumber) != 0)
            continue;
        // The first signal asks for the normal shutdown; a second one means
        // the user does not want to wait for it.
        if (stopSignals.fetch_add(1) > 0)
            onSecondSignal(signalNumber);
    }
    return nullptr;
}

void Signals_install(void (*secondSignal)(int signalNumber))
{
    onSecondSignal = secondSignal;
    sigset_t stop;
    Signals_stopSet(&stop);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attributes, Signals_receive, nullptr) != 0) {
        // Without the receiving thread a signal must still end the program.
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    }
    pthread_attr_destroy(&attributes);
}

int Signals_stopRequested(void)
{
    return stopSignals.load() > 0;
}
