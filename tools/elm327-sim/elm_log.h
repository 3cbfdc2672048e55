// Log of the adapter's traffic, one line per event, flushed at once so that a
// test can read it while the simulator runs. Times are ms since the start.
//   "1234.567 010C0D0B1"                  a command line as received, without its CR
//                                         (bytes outside ' '..'~' as \xHH)
//   "1234.567 = 41 0C 1A F8 0D 32 0B 65"  the ECU's answer to that request: the values
//                                         the car had then, before any fault of the adapter
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens (truncates) the log file. Returns 1 on success, 0 after printing why not.
int ElmLog_open(const char* path);

void ElmLog_command(double timeMs, const std::string& line);
void ElmLog_ecuAnswer(double timeMs, const std::vector<uint8_t>& message);

void ElmLog_close();
