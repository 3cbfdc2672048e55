// A private gpsd for one test: gpsfake replaying an NMEA log on a free
// port, started and ended by the test, and the SysV shared-memory segments
// that gpsd makes (and never removes) taken away after it.
#pragma once
#include <string>
#include <vector>

#include "tests/support/process.h"

struct GpsfakeServer {
    ChildProcess process;
    int port = 0;
    bool started = false;
};

// Why gpsfake cannot run here (not installed), or empty when it can.
std::string Gpsfake_missing(void);

// A TCP port on the loopback nothing listens on right now.
int Gpsfake_freePort(void);

// Replays logPath once, on server->port when set (a server started again
// after Gpsfake_stop), else on a free port, two sentences a fix at 10 fixes
// a second, with gpsd reading at once (-n) so that no client is needed to
// start it, and waits up to 20 s until gpsd takes connections. Returns an
// empty string on success, else what went wrong (with gpsfake's own
// output).
std::string Gpsfake_start(GpsfakeServer *server, const std::string &logPath, const std::string &folder);

// Ends gpsfake and its gpsd, waits up to 10 s for gpsd to let go of its
// shared-memory segments, and removes them: its own export segment (its
// key comes from the port) and the NTP segments, which every gpsd shares,
// once nothing is attached to them. NTP segments another gpsd still uses
// stay. Returns the number of segments to remove still present afterwards
// (0 when all went).
int Gpsfake_stop(GpsfakeServer *server);

// The shared-memory segments `ipcs -m` lists.
struct SharedSegment {
    std::string key;  // "0x..." as ipcs prints it
    int id = -1;
    long attached = -1;
};
std::vector<SharedSegment> Gpsfake_segments(void);
