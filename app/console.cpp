#include "app/console.h"

#include <signal.h>

// Nothing to do: the write that raised SIGPIPE fails with EPIPE, stdio
// marks the stream's error and drops what it held, and later lines are
// written (and lost) the same way.
static void Console_onBrokenPipe(int signalNumber)
{
    (void)signalNumber;
}

void Console_protect(void)
{
    // A handler rather than SIG_IGN: an ignored SIGPIPE is handed down to
    // every process started from this one, and a command that relies on
    // SIGPIPE to stop writing would then run on; a handler falls back to the
    // default across exec. It covers the display connection's socket too,
    // whose writes raise SIGPIPE when the X server goes away.
    struct sigaction action = {};
    action.sa_handler = Console_onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}
