// The telemetry file, written through a plain descriptor: each row goes to
// the kernel in one write as its frame is recorded, so the disk flushing
// that pushes the video pushes the rows with it, and a full disk shows at
// once.
#include "recording/capture_csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "overlay/dial_gauge.h"

static int csvFile = -1;
static uint32_t nextFrame = 0;
static off_t wholeRowsEnd = 0;  // where the last whole row ends
static off_t lastRowStart = -1; // where it begins; -1 when there is no row to drop
static int gpsColumns = 0;       // the GPS's columns follow the channels'

static const char GPS_HEADER[] = ",latitude,longitude,gps_speed_kmh,heading_deg,gps_fix,gps_age_ms,lap,lap_time_ms";
enum { GPS_DEGREE_DECIMALS = 7 };

// Puts the separator after a number that to_chars wrote; returns the new
// end, or null when either did not fit.
static char *CaptureCsv_separate(std::to_chars_result number, char *end, const char *separator)
{
    size_t length = strlen(separator);
    if (number.ec != std::errc() || (size_t)(end - number.ptr) < length)
        return nullptr;
    memcpy(number.ptr, separator, length);
    return number.ptr + length;
}

// std::to_chars ignores the locale: a dot as decimal separator in every
// country, and the same rounding as the dial's text.
static char *CaptureCsv_count(char *at, char *end, uint32_t count)
{
    return CaptureCsv_separate(std::to_chars(at, end, count), end, ",");
}

static char *CaptureCsv_reading(char *at, char *end, double reading, const char *separator)
{
    return CaptureCsv_separate(std::to_chars(at, end, reading, std::chars_format::fixed, DialValueDecimals), end,
                               separator);
}

// Appends `text`; returns the new end, or null when it does not fit.
static char *CaptureCsv_text(char *at, char *end, const char *text)
{
    size_t length = strlen(text);
    if ((size_t)(end - at) < length)
        return nullptr;
    memcpy(at, text, length);
    return at + length;
}

// Ends the line at `at` (null: it did not fit) and returns its length.
static int CaptureCsv_endLine(char *buffer, char *at)
{
    if (at == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    *at = '\0';
    return (int)(at - buffer);
}

void CaptureCsv_useGpsColumns(int on)
{
    gpsColumns = on;
}

// ",value" with `decimals`, or an empty cell for a value that is not
// known (not finite).
static char *CaptureCsv_cell(char *at, char *end, double value, int decimals)
{
    at = CaptureCsv_text(at, end, ",");
    if (at == nullptr || !std::isfinite(value))
        return at;
    std::to_chars_result number = std::to_chars(at, end, value, std::chars_format::fixed, decimals);
    return number.ec == std::errc() ? number.ptr : nullptr;
}

// ",count", or an empty cell when not known.
static char *CaptureCsv_countCell(char *at, char *end, long long count, int known)
{
    at = CaptureCsv_text(at, end, ",");
    if (at == nullptr || !known)
        return at;
    std::to_chars_result number = std::to_chars(at, end, count);
    return number.ec == std::errc() ? number.ptr : nullptr;
}

// The GPS's cells of a row, each after a comma (CaptureCsv_useGpsColumns).
static char *CaptureCsv_gpsCells(char *at, char *end, const GpsSnapshot &gps)
{
    const double none = NAN;
    int fix = gps.haveFix;
    at = CaptureCsv_cell(at, end, fix ? gps.position.latitudeDeg : none, GPS_DEGREE_DECIMALS);
    at = at ? CaptureCsv_cell(at, end, fix ? gps.position.longitudeDeg : none, GPS_DEGREE_DECIMALS) : nullptr;
    at = at ? CaptureCsv_cell(at, end, fix ? gps.position.speedMps * 3.6 : none, DialValueDecimals) : nullptr;
    at = at ? CaptureCsv_cell(at, end, fix ? gps.position.trackDeg : none, DialValueDecimals) : nullptr;
    at = at ? CaptureCsv_countCell(at, end, fix ? gps.position.mode : 0, 1) : nullptr;
    at = at ? CaptureCsv_countCell(at, end, gps.ageMs, fix) : nullptr;
    at = at ? CaptureCsv_countCell(at, end, gps.lap.lap, gps.timing) : nullptr;
    int timed = fix && gps.timing && gps.lap.lapTimed && std::isfinite(gps.lap.lapTimeS);
    return at ? CaptureCsv_countCell(at, end, timed ? std::llround(gps.lap.lapTimeS * 1000.0) : 0, timed) : nullptr;
}

int CaptureCsv_formatHeader(char *buffer, size_t size)
{
    if (size == 0)
        return 0;
    char *end = buffer + size - 1;  // room for the terminator
    char *at = CaptureCsv_text(buffer, end, "frame,time_ms");
    for (int id = 0; id < telemetryChannelList.count && at != nullptr; id++) {
        at = CaptureCsv_text(at, end, ",");
        if (at != nullptr)
            at = CaptureCsv_text(at, end, telemetryChannelList.source[id].column);
    }
    if (at != nullptr)
        at = CaptureCsv_text(at, end, ",ecu_age_ms");
    if (at != nullptr && gpsColumns)
        at = CaptureCsv_text(at, end, GPS_HEADER);
    if (at != nullptr)
        at = CaptureCsv_text(at, end, "\r\n");
    return CaptureCsv_endLine(buffer, at);
}

int CaptureCsv_formatRow(char *buffer, size_t size, uint32_t frame, uint32_t ms,
                         const double readings[], const int missing[], int64_t ecuAgeMs,
                         const GpsSnapshot *gps)
{
    if (size == 0)
        return 0;
    char *end = buffer + size - 1;  // room for the terminator
    char *at = CaptureCsv_count(buffer, end, frame);
    if (at != nullptr)
        at = CaptureCsv_count(at, end, ms);
    for (int id = 0; id < telemetryChannelList.count && at != nullptr; id++) {
        // A missing reading is an empty cell, never its last value.
        if (missing != nullptr && missing[id] != 0)
            at = CaptureCsv_text(at, end, ",");
        else
            at = CaptureCsv_reading(at, end, readings[id], ",");
    }
    if (at != nullptr && ecuAgeMs >= 0)
        at = CaptureCsv_separate(std::to_chars(at, end, ecuAgeMs), end, "");
    if (at != nullptr && gps != nullptr)
        at = CaptureCsv_gpsCells(at, end, *gps);
    if (at != nullptr)
        at = CaptureCsv_text(at, end, "\r\n");
    return CaptureCsv_endLine(buffer, at);
}

// Writes all of `text`; 0 with errno set when the disk refused some of it.
static int CaptureCsv_writeAll(const char *text, size_t length)
{
    while (length > 0) {
        ssize_t written = write(csvFile, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return 0;
        }
        text += written;
        length -= (size_t)written;
    }
    return 1;
}

// Cuts the file back to `end`; 1 on success.
static int CaptureCsv_cutTo(off_t end)
{
    return ftruncate(csvFile, end) == 0 && lseek(csvFile, end, SEEK_SET) == end;
}

// Writes a whole line, or cuts the file back to where the line began.
static int CaptureCsv_writeLine(const char *line, size_t length)
{
    if (!CaptureCsv_writeAll(line, length)) {
        int cause = errno;
        CaptureCsv_cutTo(wholeRowsEnd);
        errno = cause;
        return 0;
    }
    lastRowStart = wholeRowsEnd;
    wholeRowsEnd += (off_t)length;
    return 1;
}

int CaptureCsv_create(const char *path)
{
    CaptureCsv_close();
    // A symbolic link in the file's place is refused (ELOOP), not followed.
    csvFile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (csvFile < 0)
        return errno;
    nextFrame = 0;
    wholeRowsEnd = 0;
    char header[TELEMETRY_MAX_CHANNELS * 80 + sizeof GPS_HEADER];
    int length = CaptureCsv_formatHeader(header, sizeof header);
    if (length == 0 || !CaptureCsv_writeLine(header, (size_t)length)) {
        int cause = length == 0 ? EOVERFLOW : errno;
        CaptureCsv_close();
        return cause;
    }
    lastRowStart = -1;  // the header is no row
    return 0;
}

int CaptureCsv_fd(void)
{
    return csvFile;
}

int CaptureCsv_isOpen(void)
{
    return csvFile >= 0;
}

int CaptureCsv_appendRow(uint32_t ms, const double readings[], const int missing[], int64_t ecuAgeMs,
                        const GpsSnapshot *gps)
{
    if (csvFile < 0)
        return EBADF;
    // Room for every channel's longest reading (a double's 309 digits and
    // the decimals), and as much for each GPS cell, so that no value can
    // make a row fail.
    char row[64 + (TELEMETRY_MAX_CHANNELS + 8) * 330];
    int length = CaptureCsv_formatRow(row, sizeof row, nextFrame, ms, readings, missing, ecuAgeMs,
                                      gpsColumns ? gps : nullptr);
    if (length == 0)
        return EOVERFLOW;
    if (!CaptureCsv_writeLine(row, (size_t)length))
        return errno != 0 ? errno : EIO;
    nextFrame++;
    return 0;
}

int CaptureCsv_dropLastRow(void)
{
    if (csvFile < 0)
        return EBADF;
    if (lastRowStart < 0)
        return ENOENT;
    if (!CaptureCsv_cutTo(lastRowStart))
        return errno != 0 ? errno : EIO;
    wholeRowsEnd = lastRowStart;
    lastRowStart = -1;
    nextFrame--;
    return 0;
}

void CaptureCsv_close(void)
{
    if (csvFile >= 0)
        close(csvFile);
    csvFile = -1;
}
