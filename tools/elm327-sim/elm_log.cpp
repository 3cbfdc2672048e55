/*
 * Writes a timestamped trace of received command lines and ECU answers to one file kept in a
 * file-static handle. Until ElmLog_open succeeds, and again after ElmLog_close, the two writers
 * return without doing anything.
 */
#include "elm_log.h"

#include <cstdio>

// The program's one log; null when no log was asked for.
static FILE* logFile = nullptr;

int ElmLog_open(const char* path)
{
    logFile = fopen(path, "w");
    if (logFile == nullptr) {
        perror("elm327-sim: cannot open log file");
        return 0;
    }
    return 1;
}

void ElmLog_command(double timeMs, const std::string& line)
{
    if (logFile == nullptr)
        return;
    fprintf(logFile, "%.3f ", timeMs);
    for (char c : line) {
        unsigned char byte = (unsigned char)c;
        // Any other byte, such as CR, is written as \x0D and the like, so each event stays on one
        // text line.
        if (byte >= ' ' && byte <= '~')
            fputc(byte, logFile);
        else
            fprintf(logFile, "\\x%02X", byte);
    }
    fputc('\n', logFile);
    fflush(logFile);
}

void ElmLog_ecuAnswer(double timeMs, const std::vector<uint8_t>& message)
{
    if (logFile == nullptr)
        return;
    fprintf(logFile, "%.3f =", timeMs);
    for (uint8_t byte : message)
        fprintf(logFile, " %02X", byte);
    fputc('\n', logFile);
    fflush(logFile);
}

void ElmLog_close()
{
    if (logFile != nullptr)
        fclose(logFile);
    // Resetting the handle makes a second close, or a later write, a no-op.
    logFile = nullptr;
}
