// SSM diagnostic protocol client on ecuPort: connection set-up with the
// ECU's init exchange, and one-byte reads at 24-bit ECU addresses.
#pragma once
#include <cstdint>

// Opaque, non-null token of the open connection.
typedef void *SsmHandle;

SsmHandle SSM_open(void);                        // null on failure
int SSM_read(SsmHandle handle, int32_t address);  // 0..255, or -1 for a null handle
int SSM_close(SsmHandle handle);                 // always 1
