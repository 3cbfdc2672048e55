#include "gps/gps_client.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"

// Reports read in one poll at most: gpsd sends a few per fix, so this is
// only reached by a server flooding the client, which must not keep the
// worker in here for ever.
static const int MAX_REPORTS_PER_POLL = 1000;
// Longest wait of one poll; gps_waiting's microseconds must fit an int.
static const int MAX_POLL_WAIT_MS = 60000;

// libgps changed its interface over the years; these keep the rest of the
// file free of version tests.
#if GPSD_API_MAJOR_VERSION < 6
#error "libgps API 6 (gpsd 3.11) or later is needed"
#endif

// The receiver's time of the fix, seconds since 1970: a timespec from API 9
// on, a double (timestamp_t) before.
static double fixTime(const struct gps_data_t *data)
{
#if GPSD_API_MAJOR_VERSION >= 9
    return (double)data->fix.time.tv_sec + (double)data->fix.time.tv_nsec * 1e-9;
#else
    return data->fix.time;
#endif
}

// The status moved from gps_data_t into the fix in API 10.
static int fixStatus(const struct gps_data_t *data)
{
#if GPSD_API_MAJOR_VERSION >= 10
    return data->fix.status;
#else
    return data->status;
#endif
}

// gps_read takes a buffer for the raw message from API 7 on; we need none.
static int readReport(struct gps_data_t *data)
{
#if GPSD_API_MAJOR_VERSION >= 7
    return gps_read(data, nullptr, 0);
#else
    return gps_read(data);
#endif
}

static void setReason(GpsClient *client, const char *what, const char *detail)
{
    snprintf(client->reason, sizeof client->reason, "%s gpsd at %s:%s%s%s", what, client->host, client->port,
             detail[0] ? ": " : "", detail);
}

int GpsClient_setServer(GpsClient *client, const char *server)
{
    *client = GpsClient{};
    const char *portText = DEFAULT_GPSD_PORT;
    std::string host(server);
    if (!host.empty() && host[0] == '[') {  // "[v6 address]:port"
        size_t close = host.find(']');
        if (close == std::string::npos)
            return 0;
        if (close + 1 < host.size() && host[close + 1] == ':')
            portText = server + close + 2;
        else if (close + 1 != host.size())
            return 0;
        host = host.substr(1, close - 1);
    } else {
        size_t colon = host.find(':');
        if (colon != std::string::npos) {
            if (host.find(':', colon + 1) != std::string::npos)
                return 0;  // a bare v6 address must be in brackets
            portText = server + colon + 1;
            host.resize(colon);
        }
    }
    char *end = nullptr;
    errno = 0;
    long port = strtol(portText, &end, 10);
    if (host.empty() || host.size() >= sizeof client->host || errno != 0 || end == portText || *end != '\0' || port < 1 ||
        port > 65535)
        return 0;
    snprintf(client->host, sizeof client->host, "%s", host.c_str());
    snprintf(client->port, sizeof client->port, "%ld", port);
    return 1;
}

int GpsClient_open(GpsClient *client)
{
    GpsClient_close(client);
    client->lastMode = 0;
    if (client->host[0] == '\0') {
        snprintf(client->reason, sizeof client->reason, "no gpsd server set");
        return -1;
    }
    errno = 0;
    if (gps_open(client->host, client->port, &client->data) != 0) {
        // libgps puts its own (negative) error code in errno.
        setReason(client, "cannot connect to", gps_errstr(errno));
        return -1;
    }
    client->connected = 1;
    if (gps_stream(&client->data, WATCH_ENABLE | WATCH_JSON, nullptr) != 0) {
        setReason(client, "cannot start the stream from", strerror(errno));
        GpsClient_close(client);
        return -1;
    }
    client->reason[0] = '\0';
    return 1;
}

// Whether the report just read is a usable position, and if so the fix.
static int takeFix(GpsClient *client, GpsFix *fix)
{
    const struct gps_data_t *data = &client->data;
    if (!(data->set & MODE_SET))
        return 0;  // not a position report (sky view, device list, ...)
    client->lastMode = data->fix.mode;
    if (data->fix.mode != MODE_2D && data->fix.mode != MODE_3D)
        return 0;
    double timeS = fixTime(data);
    if (!(data->set & TIME_SET) || !std::isfinite(timeS) || timeS <= 0.0 || !std::isfinite(data->fix.latitude) ||
        !std::isfinite(data->fix.longitude))
        return 0;
    if (timeS <= client->lastFixS)
        return 0;  // the same receiver time reported again
    fix->timeS = timeS;
    fix->latitudeDeg = data->fix.latitude;
    fix->longitudeDeg = data->fix.longitude;
    fix->speedMps = (data->set & SPEED_SET) && std::isfinite(data->fix.speed) ? data->fix.speed : NAN;
    fix->trackDeg = (data->set & TRACK_SET) && std::isfinite(data->fix.track) ? data->fix.track : NAN;
    fix->mode = data->fix.mode;
    fix->status = fixStatus(data);
    fix->receivedTick = Platform_tickCount();
    client->lastFixS = timeS;
    return 1;
}

// Keeps the newest fixes when more are pending than fit.
static void addFix(GpsFixes *fixes, const GpsFix *fix)
{
    if (fixes->count == GPS_MAX_FIXES_PER_POLL) {
        memmove(&fixes->fix[0], &fixes->fix[1], sizeof(GpsFix) * (GPS_MAX_FIXES_PER_POLL - 1));
        fixes->count--;
        fixes->dropped++;
    }
    fixes->fix[fixes->count++] = *fix;
}

int GpsClient_poll(GpsClient *client, int timeoutMs, GpsFixes *fixes)
{
    fixes->count = 0;
    fixes->dropped = 0;
    if (!client->connected) {
        if (client->reason[0] == '\0')
            snprintf(client->reason, sizeof client->reason, "not connected to gpsd");
        return -1;
    }
    // gps_waiting counts in microseconds; on a broken connection it reports
    // data waiting, so that the read below finds out.
    int waitMs = timeoutMs < 0 ? 0 : (timeoutMs > MAX_POLL_WAIT_MS ? MAX_POLL_WAIT_MS : timeoutMs);
    if (!gps_waiting(&client->data, waitMs * 1000))
        return 0;
    int reports = 0;
    do {
        errno = 0;
        if (readReport(&client->data) < 0) {
            setReason(client, "lost the connection to", errno > 0 ? strerror(errno) : "");
            GpsClient_close(client);
            return -1;
        }
        GpsFix fix;
        if (takeFix(client, &fix))
            addFix(fixes, &fix);
    } while (++reports < MAX_REPORTS_PER_POLL && gps_waiting(&client->data, 0));
    return fixes->count > 0 ? 1 : 0;
}

int GpsClient_close(GpsClient *client)
{
    if (client->connected) {
        gps_stream(&client->data, WATCH_DISABLE, nullptr);
        gps_close(&client->data);
        client->connected = 0;
    }
    return 1;
}

const char *GpsClient_reason(const GpsClient *client)
{
    return client->reason;
}
