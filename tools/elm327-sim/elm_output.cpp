/*
 * Holds the adapter's outgoing bytes in a queue, each with a departure time one byte time after
 * the previous one, and writes them to the line as they fall due. ElmOutput_setBaud must run
 * before ElmOutput_add, or the byte time stays zero and nothing is paced. ElmOutput_send drains
 * the due bytes and reports whether the line takes more.
 */
#include "elm_output.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

static const double BITS_PER_BYTE = 10.0;   // start, 8 data, stop
// More than this many bytes waiting means nobody reads the line; newer output is dropped.
static const size_t OUTPUT_LIMIT = 65536;

void ElmOutput_setBaud(ElmOutput* output, int baud)
{
    // 10 bits per byte: 38400 baud gives about 0.26 ms per byte, 9600 about 1.04 ms.
    output->byteTimeMs = BITS_PER_BYTE * 1000.0 / (double)baud;
}

void ElmOutput_add(ElmOutput* output, const std::string& text, double nowMs)
{
    for (char c : text) {
        // At the limit the rest of the text is dropped, so a text may be cut part way.
        if (output->bytes.size() >= OUTPUT_LIMIT)
            return;
        // A byte leaves at nowMs or one byte time after the previous one, whichever is later; the
        // initial lastDepartMs of -1e9 lets the first byte leave at once.
        double departMs = std::max(nowMs, output->lastDepartMs + output->byteTimeMs);
        output->bytes.push_back(ElmOutputByte{departMs, (uint8_t)c});
        output->lastDepartMs = departMs;
    }
}

double ElmOutput_nextDueMs(const ElmOutput* output)
{
    return output->bytes.empty() ? -1.0 : output->bytes.front().departMs;
}

double ElmOutput_lastDueMs(const ElmOutput* output)
{
    return output->bytes.empty() ? -1.0 : output->bytes.back().departMs;
}

void ElmOutput_clear(ElmOutput* output)
{
    output->bytes.clear();
}

ElmSendResult ElmOutput_send(ElmOutput* output, int fd, double nowMs)
{
    while (!output->bytes.empty() && output->bytes.front().departMs <= nowMs) {
        uint8_t buffer[256];
        size_t count = 0;
        while (count < output->bytes.size() && count < sizeof buffer && output->bytes[count].departMs <= nowMs) {
            buffer[count] = output->bytes[count].value;
            count++;
        }
        ssize_t written = write(fd, buffer, count);
        if (written < 0) {
            // An interrupted write is retried with the same due bytes.
            if (errno == EINTR)
                continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? ELM_SEND_BLOCKED : ELM_SEND_FAILED;
        }
        output->bytes.erase(output->bytes.begin(), output->bytes.begin() + written);
        // A short write means the line is full; the unwritten bytes stay queued for the next call.
        if ((size_t)written < count)
            return ELM_SEND_BLOCKED;
    }
    return ELM_SEND_IDLE;
}
