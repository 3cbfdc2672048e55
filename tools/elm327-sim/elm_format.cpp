/*
 * Turns one ECU answer message into the text lines the adapter prints. ElmFormat_lines picks the
 * layout from the protocol and the header setting. A K-line answer is always one line, with or
 * without a header and checksum. A CAN answer becomes one plain line, one line per ISO 15765-2
 * frame prefixed with the ECU id, or a byte count followed by numbered segments. Every layout ends
 * in ElmFormat_bytes for the hex text, and CAN frames and later segments are zero-padded by
 * padded.
 */
#include "elm_format.h"

#include <algorithm>
#include <cstdio>

static const size_t CAN_FRAME_BYTES = 8;
static const size_t SINGLE_FRAME_MAX = 7;     // data bytes after the PCI byte
static const size_t FIRST_FRAME_DATA = 6;
static const size_t CONSECUTIVE_FRAME_DATA = 7;
static const uint8_t CAN_PADDING = 0x00;
static const char* const CAN_ECU_ID = "7E8";
static const uint8_t KLINE_HEADER[] = {0x48, 0x6B, 0x10};

std::string ElmFormat_bytes(const std::vector<uint8_t>& bytes, bool spaces)
{
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        // digits holds two hex digits, the optional space and the terminator, so four chars are
        // exactly enough.
        snprintf(digits, sizeof digits, spaces ? "%02X " : "%02X", byte);
        text += digits;
    }
    return text;
}

// Takes the vector by value and appends padding to the copy; a vector already at or above size
// comes back unchanged.
static std::vector<uint8_t> padded(std::vector<uint8_t> bytes, size_t size)
{
    while (bytes.size() < size)
        bytes.push_back(CAN_PADDING);
    return bytes;
}

// A CAN frame with its id: "7E8 " and the 8 data bytes, PCI first.
static std::string canFrameLine(const std::vector<uint8_t>& frame, bool spaces)
{
    return std::string(CAN_ECU_ID) + (spaces ? " " : "") + ElmFormat_bytes(padded(frame, CAN_FRAME_BYTES), spaces);
}

static std::vector<std::string> canLinesWithHeaders(const std::vector<uint8_t>& message, bool spaces)
{
    // Single frame: the PCI byte is the length, e.g. 4 bytes give 04; an empty message gives PCI
    // 00 followed by padding only.
    if (message.size() <= SINGLE_FRAME_MAX) {
        std::vector<uint8_t> frame = {(uint8_t)message.size()};
        frame.insert(frame.end(), message.begin(), message.end());
        return {canFrameLine(frame, spaces)};
    }
    std::vector<std::string> lines;
    // First frame: high nibble 1 and the length in the low 12 bits over two bytes, e.g. 10 bytes
    // give 10 0A, then the first 6 message bytes.
    std::vector<uint8_t> first = {(uint8_t)(0x10 | (message.size() >> 8)), (uint8_t)(message.size() & 0xFF)};
    first.insert(first.end(), message.begin(), message.begin() + FIRST_FRAME_DATA);
    lines.push_back(canFrameLine(first, spaces));
    uint8_t sequence = 1;
    for (size_t at = FIRST_FRAME_DATA; at < message.size(); at += CONSECUTIVE_FRAME_DATA) {
        // Consecutive frames count 21, 22, ... and wrap from 2F back to 20; for 10 bytes one frame
        // 21 carries bytes 6 to 9, and canFrameLine pads it to 8.
        std::vector<uint8_t> frame = {(uint8_t)(0x20 | (sequence & 0x0F))};
        size_t end = std::min(message.size(), at + CONSECUTIVE_FRAME_DATA);
        frame.insert(frame.end(), message.begin() + at, message.begin() + end);
        lines.push_back(canFrameLine(frame, spaces));
        sequence++;
    }
    return lines;
}

// CAN automatic formatting: the byte count, then numbered segments.
static std::vector<std::string> canMultiFrameLines(const std::vector<uint8_t>& message, bool spaces)
{
    std::vector<std::string> lines;
    char count[24];
    // Three hex digits of length: 10 bytes give 00A.
    snprintf(count, sizeof count, "%03zX", message.size());
    lines.push_back(count);
    size_t at = 0;
    for (unsigned segment = 0; at < message.size(); segment++) {
        size_t size = segment == 0 ? FIRST_FRAME_DATA : CONSECUTIVE_FRAME_DATA;
        size_t end = std::min(message.size(), at + size);
        std::vector<uint8_t> part(message.begin() + at, message.begin() + end);
        // Segment 0 is left unpadded; this function is reached only for more than 7 bytes, so that
        // segment always holds its full 6.
        if (segment > 0)
            part = padded(part, CONSECUTIVE_FRAME_DATA);
        char label[8];
        // Labels run 0 to F and then start again at 0.
        snprintf(label, sizeof label, spaces ? "%X: " : "%X:", segment & 0x0F);
        lines.push_back(label + ElmFormat_bytes(part, spaces));
        at = end;
    }
    return lines;
}

static std::vector<std::string> klineLines(const std::vector<uint8_t>& message, bool headers, bool spaces)
{
    if (!headers)
        return {ElmFormat_bytes(message, spaces)};
    std::vector<uint8_t> frame(KLINE_HEADER, KLINE_HEADER + sizeof KLINE_HEADER);
    frame.insert(frame.end(), message.begin(), message.end());
    unsigned sum = 0;
    for (uint8_t byte : frame)
        sum += byte;
    // The checksum is the byte sum cut to 8 bits: 48+6B+10+41+0C is 0x110, so CS is 10.
    frame.push_back((uint8_t)sum);
    return {ElmFormat_bytes(frame, spaces)};
}

std::vector<std::string> ElmFormat_lines(const std::vector<uint8_t>& message, const ElmFormat& format)
{
    if (!format.can)
        return klineLines(message, format.headers, format.spaces);
    if (format.headers)
        return canLinesWithHeaders(message, format.spaces);
    // Without headers a CAN answer that fits one frame prints like a K-line answer, with no count
    // or labels.
    if (message.size() <= SINGLE_FRAME_MAX)
        return {ElmFormat_bytes(message, format.spaces)};
    return canMultiFrameLines(message, format.spaces);
}
