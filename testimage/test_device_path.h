// SPDX-License-Identifier: BSD-2-Clause-Patent
// Device paths as the test applications read them from the firmware.
#pragma once

#include "../platform/uefi/uefi_base.h"

// 09576E91-6D3F-11D2-8E39-00A0C969723B, EFI_DEVICE_PATH_PROTOCOL.
inline constexpr EFI_GUID TEST_DEVICE_PATH_GUID = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// A node's length field, and whether it is the end-of-entire-path node.
UINT16 TestNodeLength(const UINT8 *Node);
BOOLEAN TestIsEndNode(const UINT8 *Node);

// The size of a device path through its end-of-entire-path node, or 0 when
// a node is shorter than a node header or no end node comes within 4 KiB.
UINTN TestDevicePathSize(const UINT8 *Path);
