/*
 * Mounts a small tmpfs or exFAT filesystem over a test folder and takes it down again.
 * SmallDisk_mount records the kind and folder first. It then mounts a tmpfs with the mount call,
 * or builds exFAT through shell commands: an image file is sized, formatted, attached to a loop
 * device and mounted through FUSE. SmallDisk_unmount later relies on the loop device and mounted
 * flag kept in the SmallDisk, and failures come back as text in *why.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "tests/support/process.h"

static std::string Quoted(const std::string &text)
{
    return "'" + text + "'";
}

static bool SmallDisk_mountTmpfs(SmallDisk *disk, int megabytes, std::string *why)
{
    // With 8 megabytes the options read "size=8m,mode=0755"; the size caps how much the test can
    // write.
    std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    if (mount("tmpfs", disk->folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        *why = strerror(errno);
        return false;
    }
    return true;
}

// Runs a shell command; on failure puts what it printed into *why.
static bool SmallDisk_run(const std::string &command, std::string *output, std::string *why)
{
    int status = -1;
    *output = Shell_run(command + " 2>&1", &status);
    if (status == 0)
        return true;
    *why = command.substr(0, command.find(' ')) + ": " + (output->empty() ? "failed" : *output);
    while (!why->empty() && why->back() == '\n')
        why->pop_back();
    return false;
}

// exfat-fuse needs a block device, hence the loop device under the image.
static bool SmallDisk_mountExfat(SmallDisk *disk, int megabytes, const std::string &scratch, std::string *why)
{
    std::string output;
    disk->image = scratch + "/exfat.img";
    if (!SmallDisk_run("truncate -s " + std::to_string(megabytes) + "M " + Quoted(disk->image), &output, why) ||
        !SmallDisk_run("mkfs.exfat " + Quoted(disk->image), &output, why) ||
        !SmallDisk_run("losetup -f --show " + Quoted(disk->image), &output, why))
        return false;
    // losetup --show prints the device it attached, and only its first line is kept.
    disk->loop = output.substr(0, output.find('\n'));
    if (!SmallDisk_run("mount.exfat-fuse " + disk->loop + " " + Quoted(disk->folder), &output, why)) {
        // Detaching here keeps a failed FUSE mount from leaving the loop device attached.
        Shell_run("losetup -d " + disk->loop + " 2>/dev/null");
        disk->loop.clear();
        return false;
    }
    return true;
}

const char *SmallDisk_name(SmallDiskKind kind)
{
    const char *names[] = {"as_is", "tmpfs", "exfat"};
    return names[kind];
}

bool SmallDisk_mount(SmallDisk *disk, SmallDiskKind kind, int megabytes, const std::string &folder,
                     const std::string &scratch, std::string *why)
{
    disk->kind = kind;
    disk->folder = folder;
    // Returns before mounted is written, so a fresh SmallDisk keeps false and unmount skips it.
    if (kind == SMALL_DISK_AS_IS)
        return true;
    bool mounted = kind == SMALL_DISK_TMPFS ? SmallDisk_mountTmpfs(disk, megabytes, why)
                                            : SmallDisk_mountExfat(disk, megabytes, scratch, why);
    disk->mounted = mounted;
    return mounted;
}

void SmallDisk_unmount(SmallDisk *disk)
{
    if (!disk->mounted)
        return;
    if (disk->kind == SMALL_DISK_TMPFS) {
        umount2(disk->folder.c_str(), MNT_DETACH);
    } else {
        // FUSE writes back what it still holds when unmounted normally; the
        // lazy unmount is for a mount something still holds open.
        int status = -1;
        Shell_run("umount " + Quoted(disk->folder) + " 2>/dev/null", &status);
        if (status != 0)
            Shell_run("umount -l " + Quoted(disk->folder) + " 2>/dev/null");
        Shell_run("losetup -d " + disk->loop + " 2>/dev/null");
    }
    disk->mounted = false;
}

std::string SmallDisk_typeOf(const std::string &folder)
{
    // stat -f -c %T prints the filesystem type name; with stderr discarded, a failure gives an
    // empty result.
    std::string type = Shell_run("stat -f -c %T " + Quoted(folder) + " 2>/dev/null");
    while (!type.empty() && type.back() == '\n')
        type.pop_back();
    return type;
}
