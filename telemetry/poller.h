// The poller: a worker thread that reads the engine values from the ECU in
// a fixed cadence and keeps them, with their minima and maxima, in Telemetry.
#pragma once
#include <atomic>
#include <cstdint>
#include "ecu/ssm.h"

// Raised by pollThread when it begins; lowered by shutdown. Tested at the
// end of each cycle.
extern std::atomic<uint8_t> pollRunning;

// Raised by shutdown when the program ends: the poller makes no further
// request, not even the rest of its cycle, so that ending never waits for
// more than the ECU exchange under way (up to six exchanges of 745 ms each
// would pass with a dead ECU otherwise).
extern std::atomic<uint8_t> pollAbandon;

// The connection the poller reads through; set by start-up before the
// thread starts.
extern SsmHandle pollHandle;

// The ECU read the poller calls: SSM_read in the program, a scripted ECU in
// tests.
typedef int (*PollReadFunction)(SsmHandle handle, int32_t address);
extern PollReadFunction pollRead;

// Engine-speed high byte of its latest read, times 256.
extern double rpmHigh;

// Thread routine; the argument is ignored.
void pollThread(void *argument);
