// SPDX-License-Identifier: BSD-2-Clause-Patent
// Device-path walk: node stepping, well-formedness and size.
#include "base_lib.h"
#include "firmware_services.h"

static UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) { return LoadU16(Node->Length); }

static BOOLEAN IsEndOfPath(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

EFI_DEVICE_PATH_PROTOCOL *DevPathNextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) {
    return nullptr;
  }
  return (EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + NodeLength(Node));
}

EFI_DEVICE_PATH_PROTOCOL *DevPathOfHandle(EFI_HANDLE Handle) {
  return (EFI_DEVICE_PATH_PROTOCOL *)HandleOrNull(Handle, &gEfiDevicePathProtocolGuid);
}

// The end-of-entire-path node that the walk reaches from Path, or null when
// a node on the way is shorter than a node header, the nodes before the end
// node plus its header exceed MaxSize (0: no limit), or the node limit is
// reached. The end node's own Length is not examined. Both the check and
// the size take their answer from this one walk.
static const EFI_DEVICE_PATH_PROTOCOL *EndNodeOf(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT64 MaxSize) {
  if (Path == nullptr) {
    return nullptr;
  }
  UINT64 Size = 0;
  UINT32 Count = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path;; Node = DevPathNextNode(Node)) {
    if (IsEndOfPath(Node)) {
      return Node;
    }
    UINT16 Length = NodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return nullptr;
    }
    // Counted whether or not there is a limit to compare it with.
    Size += Length;
    if (MaxSize != 0 && Size + sizeof(EFI_DEVICE_PATH_PROTOCOL) > MaxSize) {
      return nullptr;
    }
    if (PcdDevPathNodeLimit != 0) {
      Count++;
      if (Count >= PcdDevPathNodeLimit) {
        return nullptr;
      }
    }
  }
}

BOOLEAN DevPathIsWellFormed(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT64 MaxSize) {
  return EndNodeOf(Path, MaxSize) != nullptr;
}

UINT64 DevPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const EFI_DEVICE_PATH_PROTOCOL *End = EndNodeOf(Path, 0);
  if (End == nullptr) {
    return 0;
  }
  return (UINT64)((const UINT8 *)End - (const UINT8 *)Path) + NodeLength(End);
}
