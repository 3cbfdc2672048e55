#include "tx_queue.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

static void insertItem(TxQueue* queue, const TxItem& item)
{
    // After every item due no later than this one, keeping insertion order for equal times.
    auto position = std::upper_bound(queue->items.begin(), queue->items.end(), item.dueMs,
                                     [](double due, const TxItem& other) { return due < other.dueMs; });
    queue->items.insert(position, item);
}

void TxQueue_add(TxQueue* queue, const uint8_t* bytes, size_t count, double dueMs)
{
    for (size_t i = 0; i < count && queue->items.size() < TX_QUEUE_LIMIT; i++)
        insertItem(queue, TxItem{dueMs, bytes[i], false});
}

void TxQueue_addHangupMark(TxQueue* queue, double dueMs)
{
    insertItem(queue, TxItem{dueMs, 0, true});
}

double TxQueue_nextReadyMs(const TxQueue* queue)
{
    if (queue->items.empty())
        return -1.0;
    const TxItem& head = queue->items.front();
    if (queue->paced && !head.hangupMark)
        return std::max(head.dueMs, queue->lastSentMs + BYTE_TIME_4800_MS);
    return head.dueMs;
}

// With pacing, when a byte is on the line: its due time, or one byte time
// after the byte before it, whichever is later. The schedule runs on these
// times, not on when the loop got round to writing: a late wake-up sends the
// overdue bytes together, as a line that never paused would have delivered
// them by then, so the loop's lateness does not add up byte after byte.
static double lineTime(const TxItem& item, double previousMs)
{
    return std::max(item.dueMs, previousMs + BYTE_TIME_4800_MS);
}

// Number of leading items that are bytes, ready now, and may go out in one
// write; *lastLineMs gets the line time of the last of them.
static size_t readyRun(const TxQueue* queue, double nowMs, size_t limit, double* lastLineMs)
{
    size_t count = 0;
    double previousMs = queue->lastSentMs;
    for (const TxItem& item : queue->items) {
        if (count == limit || item.hangupMark)
            break;
        double atMs = queue->paced ? lineTime(item, previousMs) : item.dueMs;
        if (atMs > nowMs)
            break;
        previousMs = atMs;
        count++;
    }
    *lastLineMs = queue->paced ? previousMs : nowMs;
    return count;
}

TxResult TxQueue_send(TxQueue* queue, int fd, double nowMs)
{
    while (!queue->items.empty() && TxQueue_nextReadyMs(queue) <= nowMs) {
        if (queue->items.front().hangupMark)
            return TX_HANGUP;
        uint8_t buffer[256];
        double lastLineMs = nowMs;
        size_t count = readyRun(queue, nowMs, sizeof buffer, &lastLineMs);
        for (size_t i = 0; i < count; i++)
            buffer[i] = queue->items[i].value;
        ssize_t written = write(fd, buffer, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? TX_BLOCKED : TX_FAILED;
        }
        queue->items.erase(queue->items.begin(), queue->items.begin() + written);
        if ((size_t)written < count) {
            queue->lastSentMs = nowMs;  // the line stalled: the schedule starts again from now
            return TX_BLOCKED;
        }
        queue->lastSentMs = lastLineMs;
    }
    return TX_IDLE;
}
