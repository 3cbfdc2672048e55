/*
 * Starts test child programs with fork and execve in a process group of their own, with standard
 * input from /dev/null and standard output and error sent to prefix.out and prefix.err files in
 * the working folder, or standard output to a pipe. A ChildProcess carries the pid, the reaped
 * status and the output paths. Process_wait reaps the child and stores its status, which
 * Process_exitStatus and Process_termSignal only read, so they need a successful wait first.
 * Process_stop escalates from SIGTERM to SIGKILL on both the group and the child. The file helpers
 * poll by rereading whole files until a deadline on TestClock, and temporary folders are removed
 * only under their own /tmp prefix.
 */
#include "tests/support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <sstream>

extern char **environ;

// Copies the parent's environment, dropping each entry whose name and '=' match an entry of
// `extra`, then appends `extra`; for example, extra "HOME=/x" replaces the parent's "HOME=/root".
static std::vector<std::string> Process_environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; entry++) {
        std::string e = *entry;
        bool overridden = false;
        for (const std::string &x : extra)
            if (e.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0)
                overridden = true;
        if (!overridden)
            env.push_back(e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers point into `strings`, so they stay valid only while it lives unchanged; the
// trailing null ends the list as execve requires.
static std::vector<char *> Process_pointers(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the child; its standard output goes to `pipeWrite` when that is a
// descriptor, to the .out file otherwise.
static bool Process_spawn(ChildProcess *child, const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env, const std::string &outputPrefix, int pipeWrite)
{
    child->stdoutPath = cwd + "/" + outputPrefix + ".out";
    child->stderrPath = cwd + "/" + outputPrefix + ".err";
    // Reset so that a reused ChildProcess is waited for anew.
    child->ended = false;
    std::vector<std::string> args = argv;
    // Arguments and environment are built before fork, so the child allocates nothing before
    // execve.
    std::vector<std::string> environment = Process_environment(env);
    std::vector<char *> argPointers = Process_pointers(args);
    std::vector<char *> envPointers = Process_pointers(environment);

    // Emptied here, before the child exists: a caller that waits for text in
    // them must not find what an earlier child with the same prefix wrote.
    for (const std::string *path : {&child->stdoutPath, &child->stderrPath}) {
        int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }

    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Own process group, so that a stop reaches whatever it starts.
        setpgid(0, 0);
        // Any setup failure in the child exits with 127, so a failed start shows up as exit status
        // 127 after a wait, while this function still returns true.
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        int in = open("/dev/null", O_RDONLY);
        // Reopened with O_TRUNC in the child, so the .out file emptied above is emptied again.
        int out = pipeWrite >= 0 ? pipeWrite : open(child->stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(child->stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // These are closed after the redirections, so listing 0, 1 or 2 here leaves that stream
        // closed in the child.
        for (int stream : child->closedStreams)
            close(stream);
        // Sets the soft and hard limits alike, so the child cannot raise the limit again.
        if (child->fileSizeLimit > 0) {
            struct rlimit limit = {(rlim_t)child->fileSizeLimit, (rlim_t)child->fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        // execve does no PATH search, so argv[0] must be a path to the program.
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    child->pid = pid;
    return true;
}

bool Process_start(ChildProcess *child, const std::vector<std::string> &argv, const std::string &cwd,
                   const std::vector<std::string> &env, const std::string &outputPrefix)
{
    return Process_spawn(child, argv, cwd, env, outputPrefix, -1);
}

bool Process_startPiped(ChildProcess *child, const std::vector<std::string> &argv, const std::string &cwd,
                        const std::vector<std::string> &env, const std::string &outputPrefix)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // dup2 in the child clears close-on-exec on its standard output only.
    bool started = Process_spawn(child, argv, cwd, env, outputPrefix, ends[1]);
    // The parent must close its write end, or reading the pipe would never see end of file.
    close(ends[1]);
    if (!started) {
        close(ends[0]);
        return false;
    }
    child->stdoutPipe = ends[0];
    return true;
}

std::string Process_readPipe(ChildProcess *child)
{
    std::string text;
    if (child->stdoutPipe < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    // Blocks until every holder of the write end has closed it, retrying reads cut short by a
    // signal; the pipe is then closed, so a second call returns "".
    while ((n = read(child->stdoutPipe, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, (size_t)n);
    close(child->stdoutPipe);
    child->stdoutPipe = -1;
    return text;
}

// Polls every 5 ms. It returns true at once for a child already reaped, and false on timeout, for
// a pid of 0 or less, or on a waitpid error other than EINTR.
bool Process_wait(ChildProcess *child, int timeoutMs)
{
    if (child->ended)
        return true;
    if (child->pid <= 0)
        return false;
    double deadline = TestClock_ms() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(child->pid, &status, WNOHANG);
        if (r == child->pid) {
            child->status = status;
            child->ended = true;
            return true;
        }
        if (r < 0 && errno != EINTR)
            return false;
        if (TestClock_ms() >= deadline)
            return false;
        TestClock_sleepMs(5);
    }
}

// Reaches the child alone, not its process group.
void Process_signal(ChildProcess *child, int signalNumber)
{
    if (child->pid > 0 && !child->ended)
        kill(child->pid, signalNumber);
}

void Process_stop(ChildProcess *child)
{
    if (child->pid <= 0 || child->ended)
        return;
    // The negative pid reaches the group made by setpgid in the child; the plain kill still
    // reaches a child that has not yet called setpgid.
    kill(-child->pid, SIGTERM);
    kill(child->pid, SIGTERM);
    if (!Process_wait(child, 3000)) {
        kill(-child->pid, SIGKILL);
        kill(child->pid, SIGKILL);
        Process_wait(child, 3000);
    }
}

// -1 when the child is not reaped or did not exit normally.
int Process_exitStatus(const ChildProcess *child)
{
    if (!child->ended || !WIFEXITED(child->status))
        return -1;
    return WEXITSTATUS(child->status);
}

int Process_termSignal(const ChildProcess *child)
{
    if (!child->ended || !WIFSIGNALED(child->status))
        return 0;
    return WTERMSIG(child->status);
}

// For example, utime 150 and stime 50 at 100 ticks a second give 2.0 s. It is -1 for a child not
// started or already reaped.
double Process_cpuSeconds(const ChildProcess *child)
{
    if (child->pid <= 0 || child->ended)
        return -1.0;
    std::string stat = File_read("/proc/" + std::to_string(child->pid) + "/stat");
    // The command name (field 2) may hold spaces; the fields after it don't.
    size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return -1.0;
    // Skipping ") " starts the stream at field 3; eleven reads then consume fields 3 to 13.
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    unsigned long long userTicks = 0, systemTicks = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13; i++)
        fields >> field;
    if (!(fields >> userTicks >> systemTicks))
        return -1.0;
    return (double)(userTicks + systemTicks) / (double)sysconf(_SC_CLK_TCK);
}

bool Process_groupGone(const ChildProcess *child)
{
    if (child->pid <= 0)
        return true;
    // Signal 0 only probes. Only ESRCH counts as gone, so EPERM counts as still there.
    return kill(-child->pid, 0) == -1 && errno == ESRCH;
}

// A missing or unreadable file reads as "".
std::string File_read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::set<std::string> Folder_names(const std::string &folder)
{
    std::set<std::string> names;
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    // Skips every name starting with '.', which covers "." and ".." but also hidden files.
    while (struct dirent *entry = readdir(directory))
        if (entry->d_name[0] != '.')
            names.insert(entry->d_name);
    closedir(directory);
    return names;
}

bool File_exists(const std::string &path)
{
    struct stat info;
    // stat follows links, so a dangling link counts as absent.
    return stat(path.c_str(), &info) == 0;
}

bool File_waitForText(const std::string &path, const std::string &text, int timeoutMs)
{
    double deadline = TestClock_ms() + timeoutMs;
    while (File_read(path).find(text) == std::string::npos) {
        if (TestClock_ms() >= deadline)
            return false;
        TestClock_sleepMs(20);
    }
    return true;
}

// Counts newline characters, so an unterminated last line is not counted.
bool File_waitForLines(const std::string &path, size_t lines, int timeoutMs)
{
    double deadline = TestClock_ms() + timeoutMs;
    for (;;) {
        std::string content = File_read(path);
        if ((size_t)std::count(content.begin(), content.end(), '\n') >= lines)
            return true;
        if (TestClock_ms() >= deadline)
            return false;
        TestClock_sleepMs(20);
    }
}

std::string Folder_makeTemporary(void)
{
    char pattern[] = "/tmp/dialcam-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    // "" when mkdtemp fails.
    return made ? made : "";
}

void Folder_remove(const std::string &path)
{
    // Removes only paths with the prefix Folder_makeTemporary uses, so an empty or other path
    // deletes nothing; removal errors are ignored.
    if (path.rfind("/tmp/dialcam-test-", 0) != 0)
        return;
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
}

// Collects only the command's standard output. The status is -1 when popen fails or the shell did
// not exit normally.
std::string Shell_run(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}
