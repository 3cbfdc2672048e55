/*
 * Keeps one file-scope log handle: SimLog_open sets it, SimLog_request and SimLog_skipped each
 * append one timestamped hex line through writeLine, and SimLog_close releases it; writes made
 * before open or after close are dropped.
 */
#include "sim_log.h"

#include <cstdio>

// The program's one log; null when no log was asked for.
static FILE* logFile = nullptr;

int SimLog_open(const char* path)
{
    logFile = fopen(path, "w");
    if (logFile == nullptr) {
        perror("ssm-ecu-sim: cannot open log file");
        return 0;
    }
    return 1;
}

static void writeLine(double timeMs, const char* marker, const uint8_t* bytes, size_t count)
{
    if (logFile == nullptr)
        return;
    fprintf(logFile, "%.3f%s", timeMs, marker);
    for (size_t i = 0; i < count; i++)
        fprintf(logFile, " %02X", bytes[i]);
    fputc('\n', logFile);
    fflush(logFile);
}

void SimLog_request(double timeMs, const uint8_t* bytes, size_t count)
{
    writeLine(timeMs, "", bytes, count);
}

void SimLog_skipped(double timeMs, const uint8_t* bytes, size_t count)
{
    writeLine(timeMs, " ?", bytes, count);
}

void SimLog_close()
{
    if (logFile != nullptr)
        fclose(logFile);
    // Reset so that later writes are dropped and a second close does nothing.
    logFile = nullptr;
}
