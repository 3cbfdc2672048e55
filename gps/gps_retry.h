// When the GPS worker tries gpsd again, and when it reports the loss: one
// "ERROR: No GPS (<reason>), retrying" line per loss, a new try about every
// 2 s until a connection holds. Ticks are Platform_tickCount() values.
//
// Result convention: functions returning int return 1 for yes and 0 for no.
#pragma once
#include <cstdint>

enum { GPS_RETRY_INTERVAL_MS = 2000 };

struct GpsRetry {
    int waiting;          // a loss happened and no connection holds yet
    int lossReported;     // its line was printed
    uint32_t lastTryTick;
};

// No loss yet: the first try is due at once.
void GpsRetry_init(GpsRetry *retry);

// Whether a connection attempt is due at nowTick.
int GpsRetry_due(const GpsRetry *retry, uint32_t nowTick);

// A try failed, or the connection was lost, at nowTick. Returns 1 when this
// loss is to be reported (the first failure since the last success).
int GpsRetry_failed(GpsRetry *retry, uint32_t nowTick);

// The connection holds: the next loss is reported again.
void GpsRetry_connected(GpsRetry *retry);

// The console line of a loss, without a newline. Returns its length; the
// text is cut to fit size.
int GpsRetry_formatLoss(const char *reason, char *text, int size);
