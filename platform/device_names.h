// Where device names point: the program speaks of serial ports by their
// COM names and of cameras by number; this maps both onto the filesystem.
#pragma once
#include <cstddef>

// Folder that holds the devices: "/dev" unless set (the testbed sets its own).
// Setting it forgets which COM ports were found under their own name.
void Platform_setDeviceRoot(const char *root);
const char *Platform_deviceRoot(void);

// Maps a COM port path of the form \\.\COMn onto a device file:
// ROOT/COMn when that name exists (for instance a udev link), otherwise
// ROOT/ttyS<n-1>, the kernel's name for COMn. Once ROOT/COMn has been found,
// it stays the port's file for the rest of the run (until the root is set
// again), even while the name is gone: an adapter that was pulled out is
// looked for under its own name only. Any other name is used as it stands.
// Returns 1 when the result fits in out, 0 otherwise.
int Platform_serialDeviceFile(const char *comPath, char *out, size_t outSize);

// ROOT/video<index>. Returns 1 when the result fits in out, 0 otherwise.
int Platform_cameraDeviceFile(int index, char *out, size_t outSize);
