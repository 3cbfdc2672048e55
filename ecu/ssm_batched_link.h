// The batched SSM kind of ECU link: every address of a poll cycle in one
// read request (several when there are more than a request may name), on
// a serial port of its own at 4800 baud. It reads the echo and the reply as
// their bytes arrive, up to a time-out, and sends the next request as soon
// as a reply is whole. A reading is good only when the echo is the request
// and the reply passed every check of ecu/ssm.h; anything else gives no
// reading for the whole request, and the line is emptied before the next.
// An ECU that does not answer batched requests but answers single ones is
// read one address at a time, in the same reply-driven way, after one line
// on standard output. Results as in ecu/ecu_link.h.
#pragma once
#include <atomic>
#include <cstdint>

#include "ecu/ecu_link.h"

extern const EcuLinkKind ssmBatchedLinkKind;

// What a batched link is opened with; start-up sets them before the first
// open, and every link (reconnections included) takes a copy.
struct SsmBatchedSettings {
    int addressesPerRequest;  // most addresses one request names: 2..SSM_MAX_ADDRESSES (16)
    int replyTimeoutMs;       // a reply not whole this long after the last byte sent is lost (200)
    // Raised when the program ends: no further exchange within a read,
    // so that ending waits for one exchange at most. May be null.
    const std::atomic<uint8_t> *stop;
};

extern SsmBatchedSettings ssmBatchedSettings;
