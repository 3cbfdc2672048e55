#include "app/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

static std::atomic<int> stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need a lock-free flag");

static void Signals_onStop(int signalNumber)
{
    // The first signal asks for the normal shutdown; a second one means the
    // user does not want to wait for it.
    if (stopSignals.fetch_add(1) > 0) {
        // The signal is blocked while its handler runs: unblock it, or the
        // raise would only leave it pending and the process would end by
        // _exit instead of by the signal, as its parent expects.
        signal(signalNumber, SIG_DFL);
        sigset_t thisSignal;
        sigemptyset(&thisSignal);
        sigaddset(&thisSignal, signalNumber);
        pthread_sigmask(SIG_UNBLOCK, &thisSignal, nullptr);
        raise(signalNumber);
        _exit(128 + signalNumber);
    }
}

void Signals_install(void)
{
    struct sigaction action = {};
    action.sa_handler = Signals_onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int Signals_stopRequested(void)
{
    return stopSignals.load() > 0;
}
