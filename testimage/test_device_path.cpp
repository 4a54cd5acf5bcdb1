// SPDX-License-Identifier: BSD-2-Clause-Patent
// Device-path size for the test applications (test_device_path.h).
#include "test_device_path.h"

// Measures a device path by stepping from node to node, each node's own length giving the place of
// the next.
constexpr UINT8 END_NODE_TYPE = 0x7F;
constexpr UINT8 END_ENTIRE_SUBTYPE = 0xFF;
constexpr UINTN NODE_HEADER_SIZE = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr UINTN PATH_LIMIT = 0x1000;

// Little-endian and read bytewise, so a node may start at an odd address; bytes 0x0C, 0x00 give
// 12.
UINT16 TestNodeLength(const UINT8 *Node) { return (UINT16)(Node[2] | (Node[3] << 8)); }

BOOLEAN TestIsEndNode(const UINT8 *Node) { return Node[0] == END_NODE_TYPE && Node[1] == END_ENTIRE_SUBTYPE; }

UINTN TestDevicePathSize(const UINT8 *Path) {
  UINTN Size = 0;
  while (Size + NODE_HEADER_SIZE <= PATH_LIMIT) {
    const UINT8 *Node = Path + Size;
    if (TestIsEndNode(Node)) {
      return Size + NODE_HEADER_SIZE;
    }
    UINTN Length = TestNodeLength(Node);
    // A zero length would hold the walk at this node forever.
    if (Length < NODE_HEADER_SIZE) {
      return 0;
    }
    Size += Length;
  }
  return 0;
}
