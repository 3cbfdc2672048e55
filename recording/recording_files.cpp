// Keeping the last run's recording and deleting the oldest kept ones for
// space.
#include "recording/recording_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "recording/file_names.h"

static const char KEPT_PREFIX[] = RECORDING_KEPT_PREFIX;
static const char VIDEO_SUFFIX[] = RECORDING_VIDEO_SUFFIX;
static const char CSV_SUFFIX[] = RECORDING_CSV_SUFFIX;

static std::string RecordingFiles_path(const char *folder, const std::string &name)
{
    return std::string(folder) + "/" + name;
}

int RecordingFiles_keptStem(char *buffer, size_t size, time_t modified, int collision)
{
    struct tm local;
    char stamp[32];
    if (localtime_r(&modified, &local) == nullptr || strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
        return 0;
    int length = collision < 2 ? snprintf(buffer, size, "%s%s", KEPT_PREFIX, stamp)
                               : snprintf(buffer, size, "%s%s-%d", KEPT_PREFIX, stamp, collision);
    return length > 0 && (size_t)length < size ? length : 0;
}

// Skips `count` decimal digits at *at; 0 when they are not all there.
static int RecordingFiles_skipDigits(const char **at, int count)
{
    for (int i = 0; i < count; i++, (*at)++)
        if (**at < '0' || **at > '9')
            return 0;
    return 1;
}

int RecordingFiles_isKeptVideo(const char *name)
{
    const char *at = name;
    if (strncmp(at, KEPT_PREFIX, sizeof KEPT_PREFIX - 1) != 0)
        return 0;
    at += sizeof KEPT_PREFIX - 1;
    if (!RecordingFiles_skipDigits(&at, 8) || *at++ != '-' || !RecordingFiles_skipDigits(&at, 6))
        return 0;
    if (*at == '-') {
        at++;
        const char *digits = at;
        while (*at >= '0' && *at <= '9')
            at++;
        if (at == digits || *digits == '0')
            return 0;
    }
    return strcmp(at, VIDEO_SUFFIX) == 0;
}

// 1 when `path` names a regular file with something in it; its
// modification time into *modified. An empty file holds no recording and
// is left to be written over.
static int RecordingFiles_keptFile(const std::string &path, time_t *modified)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return 0;
    *modified = info.st_mtime;
    return 1;
}

static int RecordingFiles_exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Renames without replacing: a name that appeared since it was looked at
// is left alone (EEXIST). Filesystems without the no-replace rename get a
// test just before a plain rename.
static int RecordingFiles_renameNew(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return 0;
    if (RecordingFiles_exists(to)) {
        errno = EEXIST;
        return 0;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

// Renames the pair to the first free stem for `modified`. The .csv goes
// with the video under the same stem, so the two stay together.
static int RecordingFiles_renamePair(const char *folder, time_t modified, int hasVideo, int hasCsv)
{
    const std::string video = RecordingFiles_path(folder, RECORDING_VIDEO_FILE_NAME);
    const std::string csv = RecordingFiles_path(folder, RECORDING_CSV_FILE_NAME);
    for (int collision = 1; collision < 10000; collision++) {
        char stem[64];
        if (RecordingFiles_keptStem(stem, sizeof stem, modified, collision) == 0)
            return 0;
        const std::string keptVideo = RecordingFiles_path(folder, std::string(stem) + VIDEO_SUFFIX);
        const std::string keptCsv = RecordingFiles_path(folder, std::string(stem) + CSV_SUFFIX);
        if (RecordingFiles_exists(keptVideo) || RecordingFiles_exists(keptCsv))
            continue;
        if (hasVideo && !RecordingFiles_renameNew(video, keptVideo)) {
            if (errno == EEXIST)
                continue;
            return 0;
        }
        if (hasCsv && !RecordingFiles_renameNew(csv, keptCsv))
            return 0;
        return 1;
    }
    errno = EEXIST;
    return 0;
}

int RecordingFiles_keepLast(const char *folder)
{
    time_t videoModified = 0, csvModified = 0;
    int hasVideo = RecordingFiles_keptFile(RecordingFiles_path(folder, RECORDING_VIDEO_FILE_NAME), &videoModified);
    int hasCsv = RecordingFiles_keptFile(RecordingFiles_path(folder, RECORDING_CSV_FILE_NAME), &csvModified);
    if (!hasVideo && !hasCsv)
        return 0;
    if (!RecordingFiles_renamePair(folder, hasVideo ? videoModified : csvModified, hasVideo, hasCsv))
        return errno != 0 ? errno : EIO;
    return 0;
}

static int folderLock = -1;

int RecordingFiles_lockFolder(const char *folder)
{
    if (folderLock >= 0)
        return 0;
    int fd = open(RecordingFiles_path(folder, RECORDING_LOCK_FILE_NAME).c_str(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    // flock rather than fcntl's record locks: those are dropped when any
    // descriptor of the file is closed in the process, and belong to the
    // process rather than to this descriptor.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int cause = errno;
        close(fd);
        return cause;
    }
    folderLock = fd;  // held until the process ends
    return 0;
}

int RecordingFiles_diskSpace(const char *folder, DiskSpace *space)
{
    struct statvfs info;
    if (statvfs(folder, &info) != 0)
        return errno;
    space->total = (uint64_t)info.f_blocks * info.f_frsize;
    space->available = (uint64_t)info.f_bavail * info.f_frsize;
    return 0;
}

static int RecordingFiles_reserveFree(const char *folder, DiskSpaceQuery query)
{
    DiskSpace space;
    if (query(folder, &space) != 0)
        return 1;  // nothing known, nothing deleted
    return space.available >= space.total / 100 * (uint64_t)recordingReservePercent;
}

struct KeptVideo {
    struct timespec modified;
    std::string name;
};

static bool RecordingFiles_older(const KeptVideo &a, const KeptVideo &b)
{
    if (a.modified.tv_sec != b.modified.tv_sec)
        return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec)
        return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.name < b.name;
}

// The kept videos in `folder`, oldest first.
static std::vector<KeptVideo> RecordingFiles_keptVideos(const char *folder)
{
    std::vector<KeptVideo> videos;
    DIR *directory = opendir(folder);
    if (directory == nullptr)
        return videos;
    while (struct dirent *entry = readdir(directory)) {
        struct stat info;
        if (!RecordingFiles_isKeptVideo(entry->d_name) ||
            lstat(RecordingFiles_path(folder, entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        videos.push_back({info.st_mtim, entry->d_name});
    }
    closedir(directory);
    std::sort(videos.begin(), videos.end(), RecordingFiles_older);
    return videos;
}

int RecordingFiles_keepReserve(const char *folder, DiskSpaceQuery query)
{
    if (RecordingFiles_reserveFree(folder, query))
        return 0;
    int deleted = 0;
    for (const KeptVideo &video : RecordingFiles_keptVideos(folder)) {
        std::string stem = video.name.substr(0, video.name.size() - (sizeof VIDEO_SUFFIX - 1));
        // Looked at again just before: what is deleted is a regular file,
        // and unlink acts on the name, never on what a link names.
        struct stat info;
        const std::string videoPath = RecordingFiles_path(folder, video.name);
        if (lstat(videoPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(videoPath.c_str()) == 0)
            deleted++;
        const std::string csvPath = RecordingFiles_path(folder, stem + CSV_SUFFIX);
        if (lstat(csvPath.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            unlink(csvPath.c_str());
        if (RecordingFiles_reserveFree(folder, query))
            break;
    }
    return deleted;
}
