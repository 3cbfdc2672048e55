// Output of the simulator, scheduled: every byte has a time before which it is
// not sent, and with pacing consecutive bytes are on the line at least one byte
// time apart, as on a 4800 baud line (bytes the loop was late for go out
// together, on schedule). Bytes leave in order of their due times; bytes with
// the same due time leave in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// 10 bits (start, 8 data, stop) at 4800 baud.
static const double BYTE_TIME_4800_MS = 10.0 * 1000.0 / 4800.0;

// More than this many bytes waiting means nobody reads the line; newer output is dropped.
static const size_t TX_QUEUE_LIMIT = 65536;

struct TxItem {
    double dueMs;
    uint8_t value;
    bool hangupMark;   // not a byte: the line is to be closed once everything before it is out
};

struct TxQueue {
    std::deque<TxItem> items;
    bool paced = false;
    double lastSentMs = -1.0e9;   // with pacing: the line time of the last byte sent
};

void TxQueue_add(TxQueue* queue, const uint8_t* bytes, size_t count, double dueMs);

// Schedules the closing of the line behind everything due up to dueMs.
void TxQueue_addHangupMark(TxQueue* queue, double dueMs);

// When the next item may go out, or a negative value when the queue is empty.
double TxQueue_nextReadyMs(const TxQueue* queue);

enum TxResult {
    TX_IDLE = 0,      // nothing more is ready now
    TX_BLOCKED,       // the line takes no more bytes for the moment
    TX_HANGUP,        // a hangup mark was reached
    TX_FAILED         // writing failed for good
};

// Writes every item that is ready to fd.
TxResult TxQueue_send(TxQueue* queue, int fd, double nowMs);
