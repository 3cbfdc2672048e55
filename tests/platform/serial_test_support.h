// Test equipment for the serial layers: a pseudo-terminal standing in for
// a serial line, reached through COM names in a private device folder,
// and capture of the console streams.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_clock.h"

// The slave side is what the code under test opens (through DIR/COM2);
// the test plays the far end of the line on the master side.
struct TestPty {
    std::string dir;        // device root for the test
    std::string slaveName;  // /dev/pts/N
    int master = -1;
};

// Creates the pty, the folder with DIR/COM2 -> slave, and makes the folder
// the device root. Returns 1, or 0 after printing why.
int TestPty_open(TestPty *pty);
// Adds DIR/name -> slave.
int TestPty_link(TestPty *pty, const char *name);
// Closes the master (a hang-up for whoever holds the slave).
void TestPty_hangUp(TestPty *pty);
// Hangs up, removes the folder and restores the device root /dev.
void TestPty_close(TestPty *pty);

// Writes every byte to the master side.
void TestPty_send(const TestPty *pty, const std::vector<uint8_t> &bytes);
// Collects up to count bytes from the master side, waiting at most
// timeoutMs in all; returns what came.
std::vector<uint8_t> TestPty_receive(const TestPty *pty, size_t count, int timeoutMs);

// Rate of the line in bits per second as the kernel holds it (termios2).
uint32_t TestLine_rate(int fd);

// Redirects one console stream (fd 1 or 2) into a temporary file until
// ended; ending restores the stream and returns what was written.
struct CapturedStream {
    int fd = -1;
    int saved = -1;
    std::string path;
};
int CapturedStream_begin(CapturedStream *capture, int fd);
std::string CapturedStream_end(CapturedStream *capture);
