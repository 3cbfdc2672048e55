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

// Number of leading items that are bytes, ready now, and may go out in one write.
static size_t readyRun(const TxQueue* queue, double nowMs)
{
    size_t count = 0;
    for (const TxItem& item : queue->items) {
        if (item.hangupMark || item.dueMs > nowMs)
            break;
        count++;
        if (queue->paced)
            break;   // one byte per byte time
    }
    return count;
}

TxResult TxQueue_send(TxQueue* queue, int fd, double nowMs)
{
    while (!queue->items.empty() && TxQueue_nextReadyMs(queue) <= nowMs) {
        if (queue->items.front().hangupMark)
            return TX_HANGUP;
        size_t count = readyRun(queue, nowMs);
        uint8_t buffer[256];
        count = std::min(count, sizeof buffer);
        for (size_t i = 0; i < count; i++)
            buffer[i] = queue->items[i].value;
        ssize_t written = write(fd, buffer, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? TX_BLOCKED : TX_FAILED;
        }
        queue->items.erase(queue->items.begin(), queue->items.begin() + written);
        queue->lastSentMs = nowMs;
        if ((size_t)written < count)
            return TX_BLOCKED;
    }
    return TX_IDLE;
}
