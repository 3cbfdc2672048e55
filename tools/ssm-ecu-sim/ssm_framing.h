// Picks SSM request frames out of the byte stream a client writes:
// 0x80, destination, source, data size L, L data bytes, checksum.
// Only frames from the tester (0xF0) to the ECU (0x10) with a correct checksum
// count as requests; everything else is skipped, resynchronising on the next 0x80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

static const uint8_t SSM_HEADER = 0x80;
static const uint8_t SSM_ECU = 0x10;
static const uint8_t SSM_TESTER = 0xF0;
static const size_t SSM_FRAME_OVERHEAD = 5;   // header, destination, source, size, checksum

// A partial frame older than this is given up.
static const double FRAME_TIMEOUT_MS = 200.0;

// Room for the longest frame (5 + 255) plus one read of new input.
static const size_t FRAME_BUFFER_SIZE = 1024;
static const size_t FRAME_READ_CHUNK = 256;

// Bytes received but not yet taken as a request or skipped, each with the time it arrived.
struct FrameAssembler {
    uint8_t bytes[FRAME_BUFFER_SIZE];
    double arrivalMs[FRAME_BUFFER_SIZE];
    size_t count = 0;
};

enum FrameEventKind {
    FRAME_NONE = 0,   // nothing more to take out until more bytes arrive or time passes
    FRAME_REQUEST,    // a well-formed request to the ECU
    FRAME_SKIPPED     // bytes that are not part of a request
};

struct FrameEvent {
    FrameEventKind kind = FRAME_NONE;
    std::vector<uint8_t> bytes;
};

// Low 8 bits of the sum of the bytes.
uint8_t Framing_checksum(const uint8_t* bytes, size_t count);

// Room left for new bytes.
size_t Framing_space(const FrameAssembler* assembler);

// Adds received bytes (at most Framing_space of them).
void Framing_append(FrameAssembler* assembler, const uint8_t* data, size_t count, double nowMs);

// Takes the next request or run of skipped bytes out of the buffer. Call until
// it returns FRAME_NONE.
FrameEventKind Framing_next(FrameAssembler* assembler, double nowMs, FrameEvent* event);

// When the partial frame waiting in the buffer will be given up, or a negative
// value when none is waiting.
double Framing_deadlineMs(const FrameAssembler* assembler);
