// The poller: a worker thread that reads the engine values through the ECU
// link (ecu/ecu_link.h) in a fixed cadence and keeps them, with their
// minima and maxima, in Telemetry. The worker table (app/workers.h) starts
// and stops it.
#pragma once
#include <atomic>
#include <cstdint>
#include "ecu/ecu_link.h"

// Raised by pollThread when it begins; lowered by shutdown. Tested at the
// end of each cycle.
extern std::atomic<uint8_t> pollRunning;

// Raised by shutdown when the program ends: the poller makes no further
// request, not even the rest of its cycle, so that ending never waits for
// more than the ECU exchange under way (up to six exchanges of 745 ms each
// would pass with a dead ECU otherwise).
extern std::atomic<uint8_t> pollAbandon;

// The ECU link the poller reads through (ecu/ecu_link.h), and the device
// it was opened on; set by start-up (Poller_setLink) before the thread
// starts. When the device is lost the poller releases the link and opens a
// new one of the same kind on the same device (null while the device is
// away), so whoever closes the link after the thread has ended closes the
// one held here. Tests put a scripted kind of link here.
extern EcuLink *pollLink;

// Hands the poller the open `link` and the device path to reconnect to.
void Poller_setLink(EcuLink *link, const char *devicePath);

// Engine-speed high byte of its latest read, times 256.
extern double rpmHigh;

// Thread routine; the argument is ignored.
void pollThread(void *argument);
