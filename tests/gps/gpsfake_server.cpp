#include "tests/gps/gpsfake_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

std::string Gpsfake_missing(void)
{
    int status = -1;
    std::string path = Shell_run("command -v gpsfake", &status);
    if (status != 0 || path.empty())
        return "gpsfake is not installed (package gpsd-clients)";
    if (!File_exists("/usr/sbin/gpsd") && Shell_run("command -v gpsd", &status).empty())
        return "gpsd is not installed (package gpsd)";
    return "";
}

int Gpsfake_freePort(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, (sockaddr *)&address, sizeof address) == 0 && getsockname(fd, (sockaddr *)&address, &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

static bool portAnswers(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool answers = connect(fd, (sockaddr *)&address, sizeof address) == 0;
    close(fd);
    return answers;
}

std::vector<SharedSegment> Gpsfake_segments(void)
{
    std::vector<SharedSegment> segments;
    std::istringstream lines(Shell_run("ipcs -m 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        SharedSegment segment;
        std::string owner, perms;
        long bytes = 0;
        if (fields >> segment.key >> segment.id >> owner >> perms >> bytes >> segment.attached && segment.key.rfind("0x", 0) == 0)
            segments.push_back(segment);
    }
    return segments;
}

// The key of the segment where a gpsd started by gpsfake exports its data:
// gpsfake derives it from the port.
static std::string exportKey(int port)
{
    char key[16];
    snprintf(key, sizeof key, "0x4770%04x", port);
    return key;
}

// The NTP segments every gpsd on the machine shares: one that nothing is
// attached to is left over from a gpsd that has ended.
static bool ntpKey(const std::string &key)
{
    return key.rfind("0x4e5450", 0) == 0;
}

// Segments of this server's gpsd to remove once it has ended, or left over.
static std::vector<SharedSegment> leftSegments(const GpsfakeServer *server)
{
    std::vector<SharedSegment> left;
    for (const SharedSegment &segment : Gpsfake_segments())
        if (segment.key == exportKey(server->port) || (ntpKey(segment.key) && segment.attached == 0))
            left.push_back(segment);
    return left;
}

static bool exportAttached(const GpsfakeServer *server)
{
    for (const SharedSegment &segment : Gpsfake_segments())
        if (segment.key == exportKey(server->port) && segment.attached > 0)
            return true;
    return false;
}

std::string Gpsfake_start(GpsfakeServer *server, const std::string &logPath, const std::string &folder)
{
    std::string gpsfake = Shell_run("command -v gpsfake");
    while (!gpsfake.empty() && gpsfake.back() == '\n')
        gpsfake.pop_back();
    // A server started again keeps its port, as a gpsd restarted would.
    if (server->port == 0)
        server->port = Gpsfake_freePort();
    if (server->port == 0)
        return "no free port";
    // -P is the port (the man page's -p is pipe mode); -c 0.05 s between
    // sentences gives 10 fixes a second from two sentences a fix.
    std::vector<std::string> argv = {gpsfake, "-n", "-1", "-q", "-P", std::to_string(server->port), "-c", "0.05", logPath};
    if (!Process_start(&server->process, argv, folder, {}, "gpsfake"))
        return "gpsfake could not be started";
    server->started = true;
    double deadline = TestClock_ms() + 20000.0;
    while (!portAnswers(server->port)) {
        if (Process_wait(&server->process, 50))
            return "gpsfake ended at once: " + File_read(server->process.stdoutPath) + File_read(server->process.stderrPath);
        if (TestClock_ms() > deadline)
            return "gpsd did not take connections within 20 s";
    }
    return "";
}

int Gpsfake_stop(GpsfakeServer *server)
{
    if (!server->started)
        return 0;
    Process_stop(&server->process);
    server->started = false;
    // gpsd, gpsfake's child, keeps its segments attached until it has
    // ended, which may be a moment after gpsfake.
    double deadline = TestClock_ms() + 10000.0;
    while (exportAttached(server) && TestClock_ms() < deadline)
        TestClock_sleepMs(50);
    for (const SharedSegment &segment : leftSegments(server))
        if (segment.attached == 0)
            Shell_run("ipcrm -m " + std::to_string(segment.id) + " 2>/dev/null");
    return (int)leftSegments(server).size();
}
