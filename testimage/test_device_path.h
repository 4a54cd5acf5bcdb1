// Device paths as the test applications read them from the firmware.
#pragma once

#include "../platform/uefi/uefi_base.h"

// The size of a device path through its end-of-entire-path node, or 0 when
// a node is shorter than a node header or no end node comes within 4 KiB.
UINTN TestDevicePathSize(const UINT8 *Path);
