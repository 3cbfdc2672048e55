#include "tests/gps/gpsfake_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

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

// gpsd's shared-memory keys: 0x4e5450nn for NTP, 0x4770xxxx for its own
// export (gpsfake derives the latter from the port).
static bool gpsdKey(const std::string &key)
{
    return key.rfind("0x4e5450", 0) == 0 || key.rfind("0x4770", 0) == 0;
}

std::set<int> Gpsfake_gpsdSegments(bool unattachedOnly)
{
    std::set<int> ids;
    std::istringstream lines(Shell_run("ipcs -m 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, owner, perms;
        int id = -1;
        long bytes = 0, attached = -1;
        if (!(fields >> key >> id >> owner >> perms >> bytes >> attached) || !gpsdKey(key))
            continue;
        if (!unattachedOnly || attached == 0)
            ids.insert(id);
    }
    return ids;
}

std::string Gpsfake_start(GpsfakeServer *server, const std::string &logPath, const std::string &folder)
{
    std::string gpsfake = Shell_run("command -v gpsfake");
    while (!gpsfake.empty() && gpsfake.back() == '\n')
        gpsfake.pop_back();
    server->port = Gpsfake_freePort();
    if (server->port == 0)
        return "no free port";
    server->segmentsBefore = Gpsfake_gpsdSegments(false);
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

// Segments made since the server started.
static std::set<int> newSegments(const GpsfakeServer *server, bool unattachedOnly)
{
    std::set<int> made;
    for (int id : Gpsfake_gpsdSegments(unattachedOnly))
        if (!server->segmentsBefore.count(id))
            made.insert(id);
    return made;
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
    while (newSegments(server, false) != newSegments(server, true) && TestClock_ms() < deadline)
        TestClock_sleepMs(50);
    for (int id : newSegments(server, true))
        Shell_run("ipcrm -m " + std::to_string(id) + " 2>/dev/null");
    return (int)newSegments(server, false).size();
}
