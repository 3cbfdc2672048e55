/*
 * Stands up a pseudo-terminal in place of a serial line and captures console output for the serial
 * tests. TestPty_open makes a private folder, opens the pty, keeps only the master end, points the
 * device root at the folder and links COM2 there to the slave. TestPty_close closes the master,
 * removes the folder and sets the root back to /dev. Sending and receiving use the master, the far
 * end of the line. CapturedStream_begin and CapturedStream_end pair on one struct: begin puts a
 * temporary file under the descriptor, and end puts the saved one back and returns the file's
 * text.
 */
#include "tests/platform/serial_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/device_names.h"

int TestPty_open(TestPty *pty)
{
    char dirTemplate[] = "/tmp/dialcam-pty-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        perror("mkdtemp");
        return 0;
    }
    pty->dir = dirTemplate;
    int slave = -1;
    char name[256];
    if (openpty(&pty->master, &slave, name, nullptr, nullptr) == -1) {
        // pty->dir is already set, so TestPty_close still removes the folder after this failure.
        perror("openpty");
        return 0;
    }
    // Only the code under test holds the slave from here on, so closing
    // its handle leaves no other user of the line.
    close(slave);
    pty->slaveName = name;
    Platform_setDeviceRoot(pty->dir.c_str());
    return TestPty_link(pty, "COM2");
}

int TestPty_link(TestPty *pty, const char *name)
{
    std::string link = pty->dir + "/" + name;
    if (symlink(pty->slaveName.c_str(), link.c_str()) == -1) {
        perror("symlink");
        return 0;
    }
    return 1;
}

void TestPty_hangUp(TestPty *pty)
{
    // Reset to -1 so that a test that hung up, followed by TestPty_close, closes the master only
    // once.
    if (pty->master != -1) {
        close(pty->master);
        pty->master = -1;
    }
}

void TestPty_close(TestPty *pty)
{
    TestPty_hangUp(pty);
    if (!pty->dir.empty()) {
        std::error_code failed;
        std::filesystem::remove_all(pty->dir, failed);
        if (failed) {
            fprintf(stderr, "could not remove %s: %s\n", pty->dir.c_str(), failed.message().c_str());
        }
        pty->dir.clear();
    }
    Platform_setDeviceRoot("/dev");
}

void TestPty_send(const TestPty *pty, const std::vector<uint8_t> &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t put = write(pty->master, bytes.data() + sent, bytes.size() - sent);
        if (put <= 0) {
            perror("write to pty master");
            return;
        }
        sent += (size_t)put;
    }
}

std::vector<uint8_t> TestPty_receive(const TestPty *pty, size_t count, int timeoutMs)
{
    std::vector<uint8_t> bytes;
    // One deadline for the whole call: with timeoutMs 3000 and 1200 ms already spent, the next
    // poll waits at most 1800 ms.
    double deadline = TestClock_ms() + timeoutMs;
    while (bytes.size() < count) {
        double left = deadline - TestClock_ms();
        if (left <= 0) {
            break;
        }
        struct pollfd entry = {pty->master, POLLIN, 0};
        if (poll(&entry, 1, (int)left) <= 0 || !(entry.revents & POLLIN)) {
            continue;
        }
        uint8_t chunk[256];
        // Never asks for more than is still wanted, so bytes past count stay on the line: count
        // 300 asks for 256, and after those arrive, for 44.
        size_t want = count - bytes.size() < sizeof chunk ? count - bytes.size() : sizeof chunk;
        ssize_t got = read(pty->master, chunk, want);
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

int CapturedStream_begin(CapturedStream *capture, int fd)
{
    char pathTemplate[] = "/tmp/dialcam-capture-XXXXXX";
    int file = mkstemp(pathTemplate);
    if (file == -1) {
        perror("mkstemp");
        return 0;
    }
    // Flushed first so that output buffered before the capture reaches the real stream, not the
    // file.
    fflush(stdout);
    fflush(stderr);
    capture->fd = fd;
    capture->path = pathTemplate;
    capture->saved = dup(fd);
    dup2(file, fd);
    close(file);
    return 1;
}

std::string CapturedStream_end(CapturedStream *capture)
{
    fflush(stdout);
    fflush(stderr);
    dup2(capture->saved, capture->fd);
    close(capture->saved);
    std::string text;
    FILE *file = fopen(capture->path.c_str(), "rb");
    if (file != nullptr) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            text.append(chunk, got);
        }
        fclose(file);
    }
    // The file is deleted even when it could not be opened for reading.
    unlink(capture->path.c_str());
    return text;
}
