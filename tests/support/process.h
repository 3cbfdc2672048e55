// Test support: running the program and its test equipment as processes,
// with bounded waits, and reading what they left behind.
#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/test_clock.h"

struct ChildProcess {
    pid_t pid = -1;
    std::string stdoutPath;
    std::string stderrPath;
    int status = -1;     // wait status once ended
    bool ended = false;
    int stdoutPipe = -1; // read end, when standard output goes into a pipe
    // Set before the start, for a child started as a careless shell or
    // service manager would: standard streams (0, 1, 2) it gets closed, and
    // a file size limit in bytes (RLIMIT_FSIZE, as `ulimit -f`; 0: none).
    std::vector<int> closedStreams;
    long fileSizeLimit = 0;
};

// Starts argv[0] with the given arguments in `cwd`, standard input from
// /dev/null and standard output and error into files in `cwd`. `env` entries
// ("NAME=value") are added to the environment. Returns false when it could
// not be started.
bool Process_start(ChildProcess *child, const std::vector<std::string> &argv, const std::string &cwd,
                   const std::vector<std::string> &env, const std::string &outputPrefix);

// The same, with standard output into a pipe instead of a file: the child's
// stdio buffers it as under a shell pipeline. Process_readPipe collects it.
bool Process_startPiped(ChildProcess *child, const std::vector<std::string> &argv, const std::string &cwd,
                        const std::vector<std::string> &env, const std::string &outputPrefix);

// Everything the child wrote into its pipe; call once it has ended.
std::string Process_readPipe(ChildProcess *child);

// Waits up to timeoutMs for the child to end. Returns true once it has.
bool Process_wait(ChildProcess *child, int timeoutMs);

// Sends a signal (no-op once ended).
void Process_signal(ChildProcess *child, int signalNumber);

// Ends the child for sure: SIGTERM, then SIGKILL after a grace time.
void Process_stop(ChildProcess *child);

// Exit status 0..255, or -1 when it ended by a signal (or has not ended).
int Process_exitStatus(const ChildProcess *child);
int Process_termSignal(const ChildProcess *child);

// Processor time (user and system) the child has used so far, in seconds;
// negative when it cannot be read (the child has ended).
double Process_cpuSeconds(const ChildProcess *child);

// Whether no process is left in the child's process group (the child runs
// in a group of its own, so anything it started would still be there).
bool Process_groupGone(const ChildProcess *child);

std::string File_read(const std::string &path);
bool File_exists(const std::string &path);

// Waits until `path` contains `text`, up to timeoutMs.
bool File_waitForText(const std::string &path, const std::string &text, int timeoutMs);

// Waits until `path` holds at least `lines` whole lines, up to timeoutMs.
bool File_waitForLines(const std::string &path, size_t lines, int timeoutMs);

// A fresh temporary folder, removed by Folder_remove.
std::string Folder_makeTemporary(void);
void Folder_remove(const std::string &path);

// The names in a folder, those beginning with a dot left out; empty when
// it cannot be read.
std::set<std::string> Folder_names(const std::string &folder);

// Runs a shell command, returns its standard output; *status gets its exit
// status.
std::string Shell_run(const std::string &command, int *status = nullptr);
