// The GPS worker's loop: connect (again, about every 2 s while gpsd is
// away), wait for reports up to GPS_POLL_WAIT_MS, take every pending fix,
// time laps, publish.
#include "gps/gps_worker.h"

#include <cstdio>

#include "gps/gps_client.h"
#include "gps/gps_retry.h"
#include "gps/gps_snapshot.h"
#include "platform/clock.h"

std::atomic<uint8_t> gpsRunning{0};

// Set by start-up before the worker starts; read by the worker only.
struct GpsWorkerSettings {
    char server[300];
    int timing;  // a track is set
    LapTrack track;
};
static GpsWorkerSettings settings = {};

// The worker's own state for one run.
struct GpsWorkerState {
    GpsClient client;
    GpsRetry retry;
    LapTimer timer;
    uint32_t lastFixTick;  // the last fix, or the connection when none came since
    int fixCurrent;        // a fix came within GPS_NO_FIX_LOSS_MS
};
static GpsWorkerState state;

int GpsWorker_configure(const char *server, const LapTrack *track)
{
    GpsClient probe;
    if (server == nullptr || GpsClient_setServer(&probe, server) == 0)
        return 0;
    if (track != nullptr) {
        LapTimer timer;
        if (!LapTimer_init(&timer, track))
            return 0;
        settings.track = *track;
    }
    snprintf(settings.server, sizeof settings.server, "%s", server);
    settings.timing = track != nullptr;
    gpsOn.store(1);
    return 1;
}

int GpsWorker_wanted(void)
{
    return settings.server[0] != '\0';
}

static void GpsWorker_print(const char *line)
{
    printf("%s\n", line);
    fflush(stdout);
}

// The GPS is lost (or was never there): said once per loss.
static void GpsWorker_lose(const char *reason)
{
    Gps_publishNoFix();
    state.fixCurrent = 0;
    if (!GpsRetry_failed(&state.retry, Platform_tickCount()))
        return;
    char line[640];
    GpsRetry_formatLoss(reason, line, sizeof line);
    GpsWorker_print(line);
}

static void GpsWorker_time(const GpsFix *fix)
{
    LapFix lapFix = {fix->timeS, fix->latitudeDeg, fix->longitudeDeg};
    LapEvents events;
    events.count = 0;
    if (!LapTimer_addFix(&state.timer, &lapFix, &events))
        return;
    for (int index = 0; index < events.count; index++) {
        char line[128];
        LapTimer_formatEvent(&events.event[index], line, sizeof line);
        GpsWorker_print(line);
    }
}

// Every fix goes to the lap timer in order; the newest is published.
static void GpsWorker_take(const GpsFixes *fixes)
{
    for (int index = 0; index < fixes->count; index++)
        if (settings.timing)
            GpsWorker_time(&fixes->fix[index]);
    const GpsFix &newest = fixes->fix[fixes->count - 1];
    GpsPosition position = {newest.latitudeDeg, newest.longitudeDeg, newest.speedMps, newest.trackDeg, newest.mode};
    LapStatus lap;
    if (settings.timing)
        LapTimer_status(&state.timer, &lap);
    Gps_publishFix(&position, newest.receivedTick, settings.timing ? &lap : nullptr);
    state.lastFixTick = newest.receivedTick;
    state.fixCurrent = 1;
    GpsRetry_connected(&state.retry);
}

// Connected, but no fix: the receiver says it has none, or nothing came
// for a while. The frames stop showing the old position at once; the loss
// is said once the wait is long enough not to be a slow receiver.
static void GpsWorker_noFix(void)
{
    uint32_t since = Platform_tickCount() - state.lastFixTick;
    if (state.fixCurrent && state.client.lastMode == MODE_NO_FIX) {
        Gps_publishNoFix();
        state.fixCurrent = 0;
    }
    if (since < GPS_NO_FIX_LOSS_MS || state.retry.lossReported)
        return;
    char reason[300];
    snprintf(reason, sizeof reason, "no fix from gpsd at %s:%s", state.client.host, state.client.port);
    GpsWorker_lose(reason);
}

// Connects when a try is due. Returns 1 when connected.
static int GpsWorker_connect(void)
{
    if (state.client.connected)
        return 1;
    if (!GpsRetry_due(&state.retry, Platform_tickCount())) {
        Platform_sleep(GPS_POLL_WAIT_MS);
        return 0;
    }
    if (GpsClient_open(&state.client) < 0) {
        GpsWorker_lose(GpsClient_reason(&state.client));
        return 0;
    }
    state.lastFixTick = Platform_tickCount();
    return 1;
}

static void GpsWorker_pass(void)
{
    if (!GpsWorker_connect())
        return;
    static GpsFixes fixes;  // large; the worker's alone
    int polled = GpsClient_poll(&state.client, GPS_POLL_WAIT_MS, &fixes);
    if (polled < 0)
        GpsWorker_lose(GpsClient_reason(&state.client));
    else if (polled > 0)
        GpsWorker_take(&fixes);
    else
        GpsWorker_noFix();
}

void gpsThread(void *argument)
{
    (void)argument;
    gpsRunning.store(1);
    GpsClient_setServer(&state.client, settings.server);
    GpsRetry_init(&state.retry);
    state.fixCurrent = 0;
    LapStatus lap;
    if (settings.timing) {
        LapTimer_init(&state.timer, &settings.track);
        LapTimer_status(&state.timer, &lap);
    }
    Gps_publishStart(settings.timing ? &lap : nullptr);
    while (gpsRunning.load() == 1)
        GpsWorker_pass();
    GpsClient_close(&state.client);
    Gps_publishNoFix();
}
