// The disk under a test's working folder: the folder as it is, or a small
// filesystem mounted over it, to run the program on a disk that fills up or
// on the filesystem of an SD card: a tmpfs, or exFAT as large SD cards come
// formatted (an image file on a loop device, mounted through FUSE).
// Mounting needs root; where it is refused the caller skips with the reason
// given.
#pragma once
#include <string>

enum SmallDiskKind { SMALL_DISK_AS_IS, SMALL_DISK_TMPFS, SMALL_DISK_EXFAT };

// "as-is", "tmpfs", "exfat": for test names.
const char *SmallDisk_name(SmallDiskKind kind);

struct SmallDisk {
    SmallDiskKind kind = SMALL_DISK_AS_IS;
    std::string folder;  // where it is mounted
    std::string image;   // exFAT: the image file
    std::string loop;    // exFAT: the loop device holding the image
    bool mounted = false;
};

// Mounts a filesystem of `megabytes` of `kind` on `folder` (empty), or
// nothing for SMALL_DISK_AS_IS;
// `scratch` is a folder outside it for the image file. False, with the
// reason in *why, when it cannot be made or mounted.
bool SmallDisk_mount(SmallDisk *disk, SmallDiskKind kind, int megabytes, const std::string &folder,
                     const std::string &scratch, std::string *why);

// Unmounts it and lets go of its loop device; nothing when not mounted.
void SmallDisk_unmount(SmallDisk *disk);

// The filesystem type the kernel reports for `folder` ("tmpfs",
// "fuseblk", "ext4", ...).
std::string SmallDisk_typeOf(const std::string &folder);
