// How the adapter shows an ECU's answer message: its lines of hex bytes,
// after the settings of ATS (spaces), ATH (headers) and the car's protocol.
//
// CAN (ISO 15765-4, 11 bit; the ECU's id 7E8):
//   headers off, up to 7 bytes:  "41 0C 1A F8 "  (spaces off: "410C1AF8")
//   headers off, 8 bytes or more (ISO 15765-2 multi-frame):
//     "00A"                    total byte count, 3 hex digits
//     "0: 41 0C 1A F8 0D 32 "  segment 0: the first 6 bytes
//     "1: 0B 65 00 00 00 00 00 " segments 1, 2, ...: 7 bytes each, the last padded with 00
//     (spaces off: "0:410C1AF80D32")
//   headers on: every CAN frame as "7E8 PCI D1 ... D7", 8 bytes padded with 00:
//     "7E8 04 41 0C 1A F8 00 00 00 ", or "7E8 10 0A 41 0C ..." then "7E8 21 ..."
// ISO 9141-2 (K-line):
//   headers off: "41 0C 1A F8 "; headers on: "48 6B 10 41 0C 1A F8 CS " with the
//   sum of the bytes before it as checksum CS.
// With spaces on every byte is followed by one space, the last one too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ElmFormat {
    bool spaces = true;
    bool headers = false;
    bool can = true;   // the car's protocol: CAN or K-line
};

// The lines (without line ends) that show the message.
std::vector<std::string> ElmFormat_lines(const std::vector<uint8_t>& message, const ElmFormat& format);

// Hex bytes as on one line: "41 0C " with spaces, "410C" without.
std::string ElmFormat_bytes(const std::vector<uint8_t>& bytes, bool spaces);
