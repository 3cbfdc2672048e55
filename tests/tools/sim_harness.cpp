/*
 * Starts the simulator as a child process, talks to its link as a client, and builds the frames
 * the tests send and expect. SimChild_prepare must run first: it sets the folder, link and log
 * paths that SimChild_start passes to the program and that SimChild_cleanUp later empties and
 * removes. Every wait polls against a deadline from TestClock_ms. A child that never answers or
 * never exits therefore ends as an error string, a -1 status or a SIGKILL rather than a hang. The
 * read request and reply builders end each frame with Ssm_checksum over the bytes before it.
 */
#include "sim_harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// The child gets the test's own environment through this, passed as posix_spawn's last argument.
extern char** environ;

// Bounds how long SimChild_start waits for the ready line.
static const int READY_TIMEOUT_MS = 5000;
// Bounds both SimChild_stop's wait after its signal and the whole of a SimChild_runProgramToEnd
// run.
static const int EXIT_TIMEOUT_MS = 3000;

// Returns the whole file as one string; a missing or empty file gives an empty string.
std::string Harness_readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void SimChild_prepare(SimChild* sim)
{
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // pointer to a literal.
    char pattern[] = "/tmp/ssm-ecu-sim-test.XXXXXX";
    const char* directory = mkdtemp(pattern);
    // When mkdtemp fails, the paths fall back to /tmp itself; SimChild_cleanUp recognises that
    // value and then removes nothing.
    sim->directory = directory != nullptr ? directory : "/tmp";
    sim->linkPath = sim->directory + "/ecu";
    sim->logPath = sim->directory + "/requests.log";
}

// Starts the executable with stdout and/or stderr going to pipes (-1: inherited).
static pid_t spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd)
{
    // argv points into the strings of args, so args must stay unchanged until posix_spawn returns;
    // the array ends in nullptr as exec requires.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 actions run only in the child, so the parent's descriptors are untouched. The pipe
    // ends are O_CLOEXEC, but dup2 clears that flag on the copy, so only the standard stream
    // survives the exec.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn uses the path as given, with no PATH search, and returns an error number instead
    // of setting errno; any nonzero result becomes -1.
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads from fd until the text ends with a newline, EOF, or the deadline.
static std::string readLine(int fd, int timeoutMs)
{
    std::string text;
    // The deadline is fixed once, so a slow trickle of bytes cannot stretch the total wait beyond
    // timeoutMs.
    double deadline = TestClock_ms() + timeoutMs;
    while (text.empty() || text.back() != '\n') {
        // left is recomputed on each pass; e.g. a 5000 ms budget with 4990 ms gone gives poll 10
        // ms.
        int left = (int)(deadline - TestClock_ms());
        struct pollfd wait = {fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, left) <= 0)
            break;
        char c;
        // Reading one byte at a time leaves nothing past the newline consumed. A time-out, EOF or
        // read error returns whatever partial text arrived.
        if (read(fd, &c, 1) != 1)
            break;
        text.push_back(c);
    }
    return text;
}

std::string SimChild_start(SimChild* sim, const std::vector<std::string>& extraArgs)
{
    // An empty program field falls back to SSM_ECU_SIM_PATH.
    std::string program = sim->program.empty() ? SSM_ECU_SIM_PATH : sim->program;
    std::vector<std::string> args = {program, "--link", sim->linkPath, "--log", sim->logPath};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Only the child's stdout goes into this pipe; stderr stays inherited (-1 below).
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return "pipe failed";
    sim->pid = spawn(args, output[1], -1);
    // The parent closes its write end at once. If the child exits or closes stdout, readLine then
    // sees EOF instead of waiting out the whole time-out.
    close(output[1]);
    if (sim->pid < 0) {
        close(output[0]);
        return "cannot start " + program;
    }
    std::string line = readLine(output[0], READY_TIMEOUT_MS);
    // The read end is closed after the first line, so nothing the child prints later is read here.
    close(output[0]);
    // The match is exact, newline included. E.g. linkPath /tmp/ssm-ecu-sim-test.ab12cd/ecu needs
    // "ready /tmp/ssm-ecu-sim-test.ab12cd/ecu" and \n. A line cut short by the time-out is
    // reported as it arrived.
    if (line != "ready " + sim->linkPath + "\n")
        return "expected the ready line, got '" + line + "'";
    return "";
}

// Waits for the child's end until the deadline. Returns 1 and the wait status when it ended.
static int waitForExit(pid_t pid, int timeoutMs, int* status)
{
    // Polls with WNOHANG every 10 ms, because a blocking waitpid has no time-out.
    double deadline = TestClock_ms() + timeoutMs;
    while (TestClock_ms() < deadline) {
        // Any result other than pid (0 while running, -1 on error) keeps the loop going until the
        // deadline.
        if (waitpid(pid, status, WNOHANG) == pid)
            return 1;
        TestClock_sleepMs(10);
    }
    return 0;
}

int SimChild_stop(SimChild* sim, int signalNumber)
{
    // A child that was never started, or was already stopped, returns -1 without any signal.
    if (sim->pid < 0)
        return -1;
    kill(sim->pid, signalNumber);
    int status = 0;
    int ended = waitForExit(sim->pid, EXIT_TIMEOUT_MS, &status);
    // An ignored signal or a hang falls through to SIGKILL and a blocking waitpid, so the child is
    // reaped before this returns.
    if (!ended) {
        kill(sim->pid, SIGKILL);
        waitpid(sim->pid, &status, 0);
    }
    // Clearing pid keeps SimChild_cleanUp from signalling the same number again.
    sim->pid = -1;
    // Only a normal exit within the time gives its exit code, e.g. exit(0) after SIGTERM gives 0.
    // A child killed here, or one ended by a signal, gives -1.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SimChild_alive(SimChild* sim)
{
    int status = 0;
    // WNOHANG returns 0 while the child still runs; a child that has ended is reaped by this very
    // call.
    return sim->pid > 0 && waitpid(sim->pid, &status, WNOHANG) == 0;
}

void SimChild_cleanUp(SimChild* sim)
{
    // A child that is still running is killed outright and reaped before its files are removed.
    if (sim->pid > 0) {
        kill(sim->pid, SIGKILL);
        waitpid(sim->pid, nullptr, 0);
        sim->pid = -1;
    }
    // Skips removal when prepare never ran or fell back to /tmp, so the shared /tmp is never
    // emptied.
    if (sim->directory.empty() || sim->directory == "/tmp")
        return;
    // Entries are unlinked one level deep, which covers the link and log that prepare placed
    // directly in the folder; rmdir fails if anything else remains.
    DIR* folder = opendir(sim->directory.c_str());
    if (folder != nullptr) {
        while (struct dirent* entry = readdir(folder))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                unlink((sim->directory + "/" + entry->d_name).c_str());
        closedir(folder);
    }
    rmdir(sim->directory.c_str());
}

int SimChild_runToEnd(const std::vector<std::string>& args, std::string* errorText)
{
    return SimChild_runProgramToEnd(SSM_ECU_SIM_PATH, args, errorText);
}

int SimChild_runProgramToEnd(const std::string& program, const std::vector<std::string>& args,
                             std::string* errorText)
{
    // The program path doubles as argv[0], as spawn expects.
    std::vector<std::string> fullArgs = {program};
    fullArgs.insert(fullArgs.end(), args.begin(), args.end());
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = spawn(fullArgs, -1, errors[1]);
    // Closing the parent's write end lets read return EOF once the child is gone.
    close(errors[1]);
    errorText->clear();
    int status = 0;
    int ended = 0;
    double deadline = TestClock_ms() + EXIT_TIMEOUT_MS;
    char buffer[512];
    // Each pass polls stderr for up to 10 ms, appends up to 512 bytes and then checks for the
    // exit, so output and exit interleave. A failed spawn (pid -1) skips the loop entirely.
    while (pid > 0 && !ended && TestClock_ms() < deadline) {
        struct pollfd wait = {errors[0], POLLIN, 0};
        if (poll(&wait, 1, 10) > 0) {
            ssize_t count = read(errors[0], buffer, sizeof buffer);
            if (count > 0)
                errorText->append(buffer, (size_t)count);
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(errors[0]);
    // A run past EXIT_TIMEOUT_MS is killed, reaped and reported as -1, the same as a failed spawn
    // or a death by signal.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Client_open(const std::string& path)
{
    // O_NOCTTY keeps a terminal at this path from becoming the test process's controlling
    // terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios settings;
    // Raw mode turns off echo, line editing and byte translation on the client side, so bytes pass
    // unchanged. For a path that is not a terminal, tcgetattr fails and the fd is returned as
    // opened.
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

void Client_write(int fd, const Bytes& bytes)
{
    size_t done = 0;
    // Loops because write may take fewer bytes than asked. On an error or a zero-byte write it
    // gives up silently and leaves the rest unsent.
    while (done < bytes.size()) {
        ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0)
            return;
        done += (size_t)count;
    }
}

Bytes Client_read(int fd, size_t wanted, int timeoutMs)
{
    Bytes received;
    double deadline = TestClock_ms() + timeoutMs;
    // Stops at wanted bytes, the deadline, EOF or a read error, and returns what has arrived; the
    // caller checks the size.
    while (received.size() < wanted) {
        int left = (int)(deadline - TestClock_ms());
        struct pollfd wait = {fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, left) <= 0)
            break;
        uint8_t buffer[256];
        // Never asks for more than is still wanted, so later bytes stay on the line for the next
        // call; e.g. wanted 17 with 10 already in reads at most 7.
        ssize_t count = read(fd, buffer, std::min(sizeof buffer, wanted - received.size()));
        if (count <= 0)
            break;
        received.insert(received.end(), buffer, buffer + count);
    }
    return received;
}

Bytes Client_readUntilQuiet(int fd, int quietMs, double* lastByteMs)
{
    Bytes received;
    for (;;) {
        // Each round waits up to quietMs for up to 256 bytes. The first round that brings nothing
        // ends the loop, so a steady stream keeps it going.
        Bytes more = Client_read(fd, 256, quietMs);
        if (more.empty())
            return received;
        if (lastByteMs != nullptr)
            *lastByteMs = TestClock_ms();
        received.insert(received.end(), more.begin(), more.end());
    }
}

bool Client_lineDead(int fd, int timeoutMs)
{
    struct pollfd wait = {fd, POLLIN, 0};
    // A time-out or poll error counts as a live line.
    if (poll(&wait, 1, timeoutMs) <= 0)
        return false;
    // A hangup or error event means dead without reading.
    if (wait.revents & (POLLHUP | POLLERR))
        return true;
    uint8_t byte;
    ssize_t count = read(fd, &byte, 1);
    // Otherwise one byte is read. EOF, or EIO as a terminal read can give after a hangup, means
    // dead. A real data byte is consumed and the line counts as live.
    return count == 0 || (count < 0 && errno == EIO);
}

uint8_t Ssm_checksum(const Bytes& bytes, size_t count)
{
    // The sum is kept in an unsigned and cut to its low 8 bits: e.g. 0x80 + 0x90 = 0x110 gives
    // 0x10. count lets callers leave out a trailing byte.
    unsigned sum = 0;
    for (size_t i = 0; i < count; i++)
        sum += bytes[i];
    return (uint8_t)sum;
}

Bytes Ssm_readRequest(uint32_t address)
{
    // The address goes out high byte first, each shift cut to 8 bits, so bits above 23 are
    // dropped; e.g. 0x123456 gives 12 34 56.
    Bytes request = {0x80, 0x10, 0xF0, 0x05, 0xA8, 0x00, (uint8_t)(address >> 16), (uint8_t)(address >> 8),
                     (uint8_t)address};
    // The checksum covers every byte before it, so it must be appended last.
    request.push_back(Ssm_checksum(request, request.size()));
    return request;
}

Bytes Ssm_readReply(uint8_t value)
{
    Bytes reply = {0x80, 0xF0, 0x10, 0x02, 0xE8, value};
    reply.push_back(Ssm_checksum(reply, reply.size()));
    return reply;
}

Bytes Ssm_batchedReadRequest(const std::vector<uint32_t>& addresses)
{
    // The cast keeps only 8 bits of 2 + 3n: 84 addresses give 254, while 85 would give 257 and
    // wrap to 1.
    Bytes request = {0x80, 0x10, 0xF0, (uint8_t)(2 + 3 * addresses.size()), 0xA8, 0x00};
    for (uint32_t address : addresses)
        for (int shift : {16, 8, 0})
            request.push_back((uint8_t)(address >> shift));
    request.push_back(Ssm_checksum(request, request.size()));
    return request;
}

Bytes Ssm_batchedReadReply(const Bytes& values)
{
    // Data size 1 + n; e.g. five values give 6 and a frame of 5 + 5 + 1 = 11 bytes.
    Bytes reply = {0x80, 0xF0, 0x10, (uint8_t)(1 + values.size()), 0xE8};
    for (uint8_t value : values)
        reply.push_back(value);
    reply.push_back(Ssm_checksum(reply, reply.size()));
    return reply;
}

Bytes Ssm_initRequest()
{
    // The last byte already equals the 8-bit sum of the five before it (0x240 cut to 0x40), so
    // this fixed frame needs no Ssm_checksum call.
    return {0x80, 0x10, 0xF0, 0x01, 0xBF, 0x40};
}
