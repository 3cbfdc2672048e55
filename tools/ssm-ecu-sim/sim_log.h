// Request log: one line per frame, flushed at once so that a test can read it
// while the simulator runs.
//   "1234.567 80 10 F0 05 A8 00 00 00 0E 3B"  a well-formed request
//   "1234.600 ? 12 34"                        bytes skipped as not being a request
#pragma once

#include <cstddef>
#include <cstdint>

// Opens (truncates) the log file. Returns 1 on success, 0 after printing why not.
int SimLog_open(const char* path);

void SimLog_request(double timeMs, const uint8_t* bytes, size_t count);
void SimLog_skipped(double timeMs, const uint8_t* bytes, size_t count);

void SimLog_close();
