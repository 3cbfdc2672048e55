// GPS module: where the car is, from gpsd, and how the lap goes.
//
// gps_client (this file) is a thin client of gpsd through libgps: it opens
// the server, asks it to stream JSON reports, and turns each position report
// (TPV) into a plain GpsFix. It has no thread and no clock of its own beyond
// stamping when a fix was read: the GPS worker owns one GpsClient, loops on
// GpsClient_poll, retries with GpsRetry (gps_retry.h) and feeds each fix to
// its LapTimer (lap_timer.h), whose events it prints and whose status it
// hands to the display and the recording.
//
// Test equipment: tools/gps-track writes NMEA logs of laps of a known
// course, which gpsfake replays through a private gpsd.
//
// What counts as a fix: a TPV report with mode 2 (2D) or 3 (3D) and a
// finite receiver time, latitude and longitude. gpsd's status field is not
// looked at: gpsd leaves it at 0 with a good fix. Speed and track are
// optional (a receiver sending GGA only gives none): NaN when absent. The
// time of a fix is the receiver's, never the time it arrived; a report
// that repeats the receiver time of the previous fix is dropped.
//
// Built against libgps of any API version from 6 on (Debian 12 has 3.22,
// API 11); the differences are kept in gps_client.cpp.
//
// Result convention: functions returning int return 1 when done (for a
// poll: fixes delivered), 0 when there was nothing new, and -1 when there is
// no GPS: not connected, the connection failed or was lost; the reason,
// fit for "ERROR: No GPS (<reason>), retrying", is then in the client's
// reason.
#pragma once
#include <gps.h>

#include <cstdint>

struct GpsFix {
    double timeS;          // receiver's UTC time, seconds since 1970
    double latitudeDeg;
    double longitudeDeg;
    double speedMps;       // over ground; NaN when the receiver gave none
    double trackDeg;       // course over ground from true north; NaN when none
    int mode;              // 2 or 3
    int status;            // gpsd's status of the fix, for information only
    uint32_t receivedTick; // Platform_tickCount() when it was read: how old it is
};

// Fixes are taken out of gpsd's stream in batches: a poll reads every
// pending report, so a worker that was held up catches up at once.
enum { GPS_MAX_FIXES_PER_POLL = 64 };

struct GpsFixes {
    GpsFix fix[GPS_MAX_FIXES_PER_POLL];  // oldest first
    int count;
    int dropped;  // older fixes left out because more than fit were pending
};

struct GpsClient {
    struct gps_data_t data;
    int connected;
    char host[256];
    char port[16];
    char reason[512];    // why there is no GPS, after a -1
    int lastMode;        // mode of the latest position report: 0 none yet, 1 no fix, 2, 3
    double lastFixS;     // receiver time of the latest fix delivered; 0 before the first
};

// Sets up a client, not connected, for the server "host:port", "host"
// (port 2947) or "[v6 address]:port"; 0 when the text is unusable (empty,
// too long, a bad port). Call it before GpsClient_open, not on a client
// that is connected.
int GpsClient_setServer(GpsClient *client, const char *server);

// Connects to the server set and asks for the JSON stream. 1, or -1 with
// the reason.
int GpsClient_open(GpsClient *client);

// Waits up to timeoutMs (at most 60 s) for reports, then reads every
// pending one. 1 with
// the new fixes in *fixes, 0 when none came (no report in time, or reports
// without a fix: see lastMode), -1 when the connection is lost (the client
// is then closed).
int GpsClient_poll(GpsClient *client, int timeoutMs, GpsFixes *fixes);

// Ends the connection, if any. Always 1.
int GpsClient_close(GpsClient *client);

// The client's reason for having no GPS.
const char *GpsClient_reason(const GpsClient *client);
