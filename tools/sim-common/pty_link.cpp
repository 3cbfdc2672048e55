#include "pty_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static speed_t lineSpeed(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 38400: return B38400;
    default: return B4800;
    }
}

// Raw mode on the slave: the tty layer must neither echo nor translate bytes;
// a simulator that echoes does it itself, as the K-line or an adapter does.
static int makeRaw(int slaveFd, int baud)
{
    struct termios settings;
    if (tcgetattr(slaveFd, &settings) != 0)
        return 0;
    cfmakeraw(&settings);
    cfsetispeed(&settings, lineSpeed(baud));
    cfsetospeed(&settings, lineSpeed(baud));
    return tcsetattr(slaveFd, TCSANOW, &settings) == 0;
}

static void setFlags(int fd, int descriptorFlags, int statusFlags)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | descriptorFlags);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | statusFlags);
}

// Points linkPath at the slave, replacing an old symbolic link in one step.
static int publishLink(const PtyLink* link, const char* programName)
{
    struct stat existing;
    if (lstat(link->linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        fprintf(stderr, "%s: %s exists and is not a symbolic link\n", programName, link->linkPath.c_str());
        return 0;
    }
    std::string temporary = link->linkPath + ".tmp" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(link->slaveName.c_str(), temporary.c_str()) != 0) {
        fprintf(stderr, "%s: cannot create link %s: %s\n", programName, temporary.c_str(), strerror(errno));
        return 0;
    }
    if (rename(temporary.c_str(), link->linkPath.c_str()) != 0) {
        fprintf(stderr, "%s: cannot create link %s: %s\n", programName, link->linkPath.c_str(), strerror(errno));
        unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

static void closeFd(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

int PtyLink_open(PtyLink* link, const std::string& linkPath, int baud, const char* programName)
{
    char slaveName[PATH_MAX];
    if (openpty(&link->masterFd, &link->slaveFd, slaveName, nullptr, nullptr) != 0) {
        fprintf(stderr, "%s: openpty: %s\n", programName, strerror(errno));
        return 0;
    }
    link->slaveName = slaveName;
    link->linkPath = linkPath;
    setFlags(link->masterFd, FD_CLOEXEC, O_NONBLOCK);
    setFlags(link->slaveFd, FD_CLOEXEC, 0);
    if (!makeRaw(link->slaveFd, baud)) {
        fprintf(stderr, "%s: cannot set raw mode: %s\n", programName, strerror(errno));
        PtyLink_hangUp(link);
        return 0;
    }
    if (!publishLink(link, programName)) {
        link->slaveName.clear();  // never published: no link of ours to remove later
        PtyLink_hangUp(link);
        return 0;
    }
    return 1;
}

int PtyLink_unreadBytes(const PtyLink* link)
{
    // The slave's input queue is shared by everyone who has the slave open, so
    // our own slave descriptor shows what the client has not read yet.
    int count = 0;
    if (link->slaveFd < 0 || ioctl(link->slaveFd, FIONREAD, &count) != 0)
        return -1;
    return count;
}

void PtyLink_hangUp(PtyLink* link)
{
    closeFd(&link->masterFd);
    closeFd(&link->slaveFd);
}

void PtyLink_close(PtyLink* link)
{
    // The link goes first, while this simulator still holds its slave: until
    // the slave is closed no other simulator can be given the same slave
    // name, so a link that names it is surely ours. Another simulator may
    // have taken the path over meanwhile; its link is left alone.
    if (!link->linkPath.empty() && !link->slaveName.empty()) {
        char target[PATH_MAX];
        ssize_t length = readlink(link->linkPath.c_str(), target, sizeof target - 1);
        if (length >= 0) {
            target[length] = '\0';
            if (link->slaveName == target)
                unlink(link->linkPath.c_str());
        }
    }
    link->slaveName.clear();
    PtyLink_hangUp(link);
}
