/*
 * Retry timing and the once-per-loss report for the GPS worker: GpsRetry_failed stamps each
 * failure, GpsRetry_due then holds tries back by GPS_RETRY_INTERVAL_MS, and GpsRetry_connected
 * clears both flags.
 */
#include "gps/gps_retry.h"

#include <cstdio>

void GpsRetry_init(GpsRetry *retry)
{
    *retry = GpsRetry{};
}

int GpsRetry_due(const GpsRetry *retry, uint32_t nowTick)
{
    // Unsigned difference: right across the tick count's wrap.
    return !retry->waiting || (uint32_t)(nowTick - retry->lastTryTick) >= GPS_RETRY_INTERVAL_MS;
}

int GpsRetry_failed(GpsRetry *retry, uint32_t nowTick)
{
    retry->waiting = 1;
    retry->lastTryTick = nowTick;
    // Further failures of the same loss only move the try time, so only one line is printed per
    // loss.
    if (retry->lossReported)
        return 0;
    retry->lossReported = 1;
    return 1;
}

void GpsRetry_connected(GpsRetry *retry)
{
    retry->waiting = 0;
    retry->lossReported = 0;
}

int GpsRetry_formatLoss(const char *reason, char *text, int size)
{
    int length = snprintf(text, size, "ERROR: No GPS (%s), retrying", reason);
    if (length < 0)
        return 0;
    return size > 0 && length >= size ? size - 1 : length;
}
