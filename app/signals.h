// Ending by signal: SIGINT, SIGTERM and SIGHUP end the program like q, so
// that the recording is finished properly. A second signal ends it at once.
#pragma once

void Signals_install(void);

// 1 once a stop signal has arrived.
int Signals_stopRequested(void);
