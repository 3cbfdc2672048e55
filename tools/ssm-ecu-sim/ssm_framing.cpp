#include "ssm_framing.h"

#include <cstring>

uint8_t Framing_checksum(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; i++)
        sum += bytes[i];
    return (uint8_t)(sum & 0xFF);
}

size_t Framing_space(const FrameAssembler* assembler)
{
    return FRAME_BUFFER_SIZE - assembler->count;
}

void Framing_append(FrameAssembler* assembler, const uint8_t* data, size_t count, double nowMs)
{
    if (count > Framing_space(assembler))
        count = Framing_space(assembler);
    for (size_t i = 0; i < count; i++) {
        assembler->bytes[assembler->count] = data[i];
        assembler->arrivalMs[assembler->count] = nowMs;
        assembler->count++;
    }
}

// Moves the first `count` bytes out of the buffer into the event.
static FrameEventKind takeBytes(FrameAssembler* assembler, size_t count, FrameEventKind kind, FrameEvent* event)
{
    event->kind = kind;
    event->bytes.assign(assembler->bytes, assembler->bytes + count);
    size_t rest = assembler->count - count;
    memmove(assembler->bytes, assembler->bytes + count, rest);
    memmove(assembler->arrivalMs, assembler->arrivalMs + count, rest * sizeof(double));
    assembler->count = rest;
    return kind;
}

// Length of the run of bytes to skip at the start: the first byte (which may be a
// rejected header) and everything up to the next header byte.
static size_t skipRunLength(const FrameAssembler* assembler)
{
    size_t length = 1;
    while (length < assembler->count && assembler->bytes[length] != SSM_HEADER)
        length++;
    return length;
}

enum CandidateVerdict { CANDIDATE_INCOMPLETE, CANDIDATE_REQUEST, CANDIDATE_REJECTED };

// Judges the frame that starts with the header byte at offset 0. The address
// bytes are checked as soon as they arrive, so a stray 0x80 does not hold back
// the real request behind it while it waits for a length it made up.
static CandidateVerdict judgeCandidate(const FrameAssembler* assembler, size_t* frameLength)
{
    const uint8_t* bytes = assembler->bytes;
    size_t count = assembler->count;
    if (count >= 2 && bytes[1] != SSM_ECU)
        return CANDIDATE_REJECTED;
    if (count >= 3 && bytes[2] != SSM_TESTER)
        return CANDIDATE_REJECTED;
    if (count < 4)
        return CANDIDATE_INCOMPLETE;
    size_t length = SSM_FRAME_OVERHEAD + bytes[3];
    if (count < length)
        return CANDIDATE_INCOMPLETE;
    if (Framing_checksum(bytes, length - 1) != bytes[length - 1])
        return CANDIDATE_REJECTED;
    *frameLength = length;
    return CANDIDATE_REQUEST;
}

FrameEventKind Framing_next(FrameAssembler* assembler, double nowMs, FrameEvent* event)
{
    event->kind = FRAME_NONE;
    event->bytes.clear();
    if (assembler->count == 0)
        return FRAME_NONE;
    if (assembler->bytes[0] != SSM_HEADER)
        return takeBytes(assembler, skipRunLength(assembler), FRAME_SKIPPED, event);

    size_t frameLength = 0;
    switch (judgeCandidate(assembler, &frameLength)) {
    case CANDIDATE_REQUEST:
        return takeBytes(assembler, frameLength, FRAME_REQUEST, event);
    case CANDIDATE_REJECTED:
        return takeBytes(assembler, skipRunLength(assembler), FRAME_SKIPPED, event);
    case CANDIDATE_INCOMPLETE:
        break;
    }
    if (nowMs - assembler->arrivalMs[0] >= FRAME_TIMEOUT_MS)
        return takeBytes(assembler, skipRunLength(assembler), FRAME_SKIPPED, event);
    return FRAME_NONE;
}

double Framing_deadlineMs(const FrameAssembler* assembler)
{
    if (assembler->count == 0)
        return -1.0;
    return assembler->arrivalMs[0] + FRAME_TIMEOUT_MS;
}
