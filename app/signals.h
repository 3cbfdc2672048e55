// Ending by signal: SIGINT, SIGTERM and SIGHUP end the program like q, so
// that the recording is finished properly. A second signal ends it at once,
// by that signal, after standard output and standard error are flushed.
#pragma once

// Blocks the stop signals in the calling thread, and so in every thread
// started after it, and starts the thread that receives them. Called first
// thing, before any other thread exists.
void Signals_install(void);

// 1 once a stop signal has arrived.
int Signals_stopRequested(void);
