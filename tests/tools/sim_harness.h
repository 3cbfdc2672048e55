// Runs ssm-ecu-sim as a child process and talks to it as a client would.
// Every wait is bounded so that a broken simulator fails a test instead of
// hanging it.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/test_clock.h"

using Bytes = std::vector<uint8_t>;

struct SimChild {
    std::string program;     // the simulator to run; empty: ssm-ecu-sim
    pid_t pid = -1;
    std::string directory;   // private temporary folder of this run
    std::string linkPath;
    std::string logPath;
};

// Makes the temporary folder and the paths in it.
void SimChild_prepare(SimChild* sim);

// Starts the simulator with --link and --log plus extraArgs, and waits up to
// 5 s for "ready LINK\n". Returns an empty string on success, else what went wrong.
std::string SimChild_start(SimChild* sim, const std::vector<std::string>& extraArgs);

// Sends a signal and waits up to 3 s for the exit; kills it otherwise.
// Returns the exit status, or -1 when it did not exit normally in time.
int SimChild_stop(SimChild* sim, int signalNumber);

// Whether the child is still running.
bool SimChild_alive(SimChild* sim);

// Kills a still running child and removes the temporary folder.
void SimChild_cleanUp(SimChild* sim);

// Runs the simulator with exactly these arguments to its end (at most 3 s),
// capturing standard error. Returns the exit status, -1 on a time-out.
int SimChild_runToEnd(const std::vector<std::string>& args, std::string* errorText);
// The same for another simulator program.
int SimChild_runProgramToEnd(const std::string& program, const std::vector<std::string>& args,
                             std::string* errorText);

// Opens the link like a client: read/write, raw mode. Returns -1 on failure.
int Client_open(const std::string& path);

void Client_write(int fd, const Bytes& bytes);

// Reads until `wanted` bytes are in or timeoutMs passes.
Bytes Client_read(int fd, size_t wanted, int timeoutMs);

// Reads whatever arrives until quietMs pass without a byte. lastByteMs, when
// given, receives the time the last byte was read (TestClock_ms), or is left alone.
Bytes Client_readUntilQuiet(int fd, int quietMs, double* lastByteMs = nullptr);

// Whether the line is dead for the client: poll reports a hangup or error, or a
// read fails or ends, within timeoutMs.
bool Client_lineDead(int fd, int timeoutMs);

// A read-address request for one 24-bit address, and the ECU's reply with a value.
Bytes Ssm_readRequest(uint32_t address);
Bytes Ssm_readReply(uint8_t value);
// The same for several addresses in one request: data size 2 + 3n, and a
// reply of data size 1 + n with the values in the order of the addresses.
Bytes Ssm_batchedReadRequest(const std::vector<uint32_t>& addresses);
Bytes Ssm_batchedReadReply(const Bytes& values);
Bytes Ssm_initRequest();
uint8_t Ssm_checksum(const Bytes& bytes, size_t count);

std::string Harness_readFile(const std::string& path);
