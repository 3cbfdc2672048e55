// A private gpsd for one test: gpsfake replaying an NMEA log on a free
// port, started and ended by the test, and the SysV shared-memory segments
// that gpsd makes (and never removes) taken away after it.
#pragma once
#include <set>
#include <string>

#include "tests/support/process.h"

struct GpsfakeServer {
    ChildProcess process;
    int port = 0;
    std::set<int> segmentsBefore;  // shared-memory ids present before the start
    bool started = false;
};

// Why gpsfake cannot run here (not installed), or empty when it can.
std::string Gpsfake_missing(void);

// A TCP port on the loopback nothing listens on right now.
int Gpsfake_freePort(void);

// Replays logPath once, two sentences a fix at 10 fixes a second, with gpsd
// reading at once (-n) so that no client is needed to start it, and waits
// up to 20 s until gpsd takes connections. Returns an empty string on
// success, else what went wrong (with gpsfake's own output).
std::string Gpsfake_start(GpsfakeServer *server, const std::string &logPath, const std::string &folder);

// Ends gpsfake and its gpsd, waits up to 10 s for gpsd to let go of its
// shared-memory segments and removes those made since the start. Returns
// the number of those still present afterwards (0 when all went). Segments
// that were there before, or that another gpsd still uses, are left alone.
int Gpsfake_stop(GpsfakeServer *server);

// Ids of the shared-memory segments with gpsd's keys (its own export and
// the NTP ones) that `ipcs -m` lists; only the unattached ones if asked.
std::set<int> Gpsfake_gpsdSegments(bool unattachedOnly);
