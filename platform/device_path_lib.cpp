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

BOOLEAN DevPathIsWellFormed(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT64 MaxSize) {
  if (Path == nullptr) {
    return FALSE;
  }
  UINT64 Size = 0;
  UINT32 Count = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path;; Node = DevPathNextNode(Node)) {
    if (IsEndOfPath(Node)) {
      return TRUE;
    }
    if (NodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    if (MaxSize != 0) {
      Size += NodeLength(Node);
      if (Size + sizeof(EFI_DEVICE_PATH_PROTOCOL) > MaxSize) {
        return FALSE;
      }
    }
    if (PcdDevPathNodeLimit != 0) {
      Count++;
      if (Count >= PcdDevPathNodeLimit) {
        return FALSE;
      }
    }
  }
}

UINT64 DevPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!DevPathIsWellFormed(Path, 0)) {
    return 0;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  while (!IsEndOfPath(Node)) {
    Node = DevPathNextNode(Node);
  }
  return (UINT64)((const UINT8 *)Node - (const UINT8 *)Path) + NodeLength(Node);
}
