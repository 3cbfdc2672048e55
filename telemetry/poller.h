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
// thread starts. When the device is lost the poller releases it and opens
// a new one (null while the device is away), so whoever closes the
// connection after the thread has ended closes the one held here.
extern SsmHandle pollHandle;

// The ECU exchange the poller calls: SSM_exchange in the program, a
// scripted ECU in tests. Puts the byte read in *value and returns one of
// SSM_EXCHANGE_DONE, SSM_DEVICE_LOST, SSM_NO_CONNECTION.
typedef int (*PollExchangeFunction)(SsmHandle handle, int32_t address, int *value);
extern PollExchangeFunction pollExchange;

// Engine-speed high byte of its latest read, times 256.
extern double rpmHigh;

// Thread routine; the argument is ignored.
void pollThread(void *argument);
