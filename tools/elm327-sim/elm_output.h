// The adapter's serial output, paced: each byte leaves no sooner than one
// byte time (10 bits at the line's baud rate) after the one before it. A loop
// that wakes late sends every byte that is due at once, so the rate over a
// whole answer stays the line's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct ElmOutputByte {
    double departMs;
    uint8_t value;
};

struct ElmOutput {
    std::deque<ElmOutputByte> bytes;
    double byteTimeMs = 0.0;
    double lastDepartMs = -1.0e9;
};

void ElmOutput_setBaud(ElmOutput* output, int baud);

// Queues the text to leave from nowMs on, behind everything queued before.
void ElmOutput_add(ElmOutput* output, const std::string& text, double nowMs);

// When the next byte is due, or a negative value when nothing waits.
double ElmOutput_nextDueMs(const ElmOutput* output);

// When the last queued byte leaves, or a negative value when nothing waits.
double ElmOutput_lastDueMs(const ElmOutput* output);

void ElmOutput_clear(ElmOutput* output);

enum ElmSendResult {
    ELM_SEND_IDLE = 0,   // nothing more is due now
    ELM_SEND_BLOCKED,    // the line takes no more bytes for the moment
    ELM_SEND_FAILED      // writing failed for good
};

// Writes every byte that is due to fd.
ElmSendResult ElmOutput_send(ElmOutput* output, int fd, double nowMs);
