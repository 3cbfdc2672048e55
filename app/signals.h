// Ending by signal: SIGINT, SIGTERM and SIGHUP end the program like q, so
// that the recording is finished properly. A second signal ends it at once,
// by that signal, after standard output and standard error are flushed.
// The program (app/program.h) installs it and decides what each signal
// does; this module receives them and knows how to end by one.
#pragma once

// Blocks the stop signals in the calling thread, and so in every thread
// started after it, and starts the thread that receives them. Called first
// thing, before any other thread exists. The first signal raises the stop
// request; a second one calls `secondSignal` on the receiving thread.
void Signals_install(void (*secondSignal)(int signalNumber));

// Flushes what the program printed (the init dump, an ERROR line), then
// ends the process by `signalNumber` itself, as its parent expects of a
// process stopped by a signal; a flush that does not finish within a bound
// is given up. Does not return.
[[noreturn]] void Signals_endBy(int signalNumber);

// 1 once a stop signal has arrived.
int Signals_stopRequested(void);
