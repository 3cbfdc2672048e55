// Device names: COM port paths and camera numbers mapped onto files under
// one device folder.
#include "platform/device_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::string deviceRoot = "/dev";

// COM numbers found under their own name (ROOT/COMn, a udev link) in this
// run. Such a port keeps that name: when a USB adapter is pulled out its
// link vanishes, and reopening it must wait for the link to come back, not
// fall back to the kernel's ttyS name, which is another port (often a real
// one on a PC), where the program would sit reading zeros for good.
static std::vector<long> comNumbersFoundByName;

void Platform_setDeviceRoot(const char *root)
{
    deviceRoot = (root != nullptr) ? root : "/dev";
    comNumbersFoundByName.clear();
}

const char *Platform_deviceRoot(void)
{
    return deviceRoot.c_str();
}

// Writes the formatted name into out; 0 when it had to be cut short.
static int Platform_formatDevice(char *out, size_t outSize, const char *name, long number)
{
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    int length = snprintf(out, outSize, "%s/%s%ld", deviceRoot.c_str(), name, number);
    return length >= 0 && (size_t)length < outSize;
}

// The number n of a path "\\.\COMn", or 0 when the path has another form.
static int Platform_comNumber(const char *comPath, long *number)
{
    static const char prefix[] = "\\\\.\\COM";
    const size_t prefixLength = sizeof prefix - 1;
    if (strncmp(comPath, prefix, prefixLength) != 0) {
        return 0;
    }
    const char *digits = comPath + prefixLength;
    if (*digits == '\0') {
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    long value = strtol(digits, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return 0;
    }
    *number = value;
    return 1;
}

// lstat, not stat: a COMn link that exists but points nowhere means the
// device configured under that name is missing, and the open should say
// so rather than fall back to a different port.
static int Platform_nameExists(const char *path)
{
    struct stat status;
    return lstat(path, &status) == 0;
}

static int Platform_comFoundByName(long number)
{
    for (long found : comNumbersFoundByName) {
        if (found == number) {
            return 1;
        }
    }
    return 0;
}

static void Platform_rememberComFoundByName(long number)
{
    if (!Platform_comFoundByName(number)) {
        comNumbersFoundByName.push_back(number);
    }
}

int Platform_serialDeviceFile(const char *comPath, char *out, size_t outSize)
{
    long number = 0;
    if (comPath == nullptr || out == nullptr || outSize == 0) {
        return 0;
    }
    if (!Platform_comNumber(comPath, &number)) {
        int length = snprintf(out, outSize, "%s", comPath);
        return length >= 0 && (size_t)length < outSize;
    }
    if (!Platform_formatDevice(out, outSize, "COM", number)) {
        return 0;
    }
    // COM numbers start at 1 and the kernel's ttyS names at 0; a COM0 or a
    // negative number has no kernel name and stays ROOT/COMn, which then
    // fails to open as a missing device.
    if (Platform_comFoundByName(number) || number < 1) {
        return 1;
    }
    if (Platform_nameExists(out)) {
        Platform_rememberComFoundByName(number);
        return 1;
    }
    return Platform_formatDevice(out, outSize, "ttyS", number - 1);
}

int Platform_cameraDeviceFile(int index, char *out, size_t outSize)
{
    return Platform_formatDevice(out, outSize, "video", index);
}
