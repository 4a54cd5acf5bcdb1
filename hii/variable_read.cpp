// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading a variable of any size into a new pool buffer.
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "hii_strings.h"

// Zero bytes kept after the variable's data: the operating system may store
// a text variable such as PlatformLang without its terminator, and callers
// scan the buffer as text.
static constexpr UINTN kVariableTerminatorBytes = 2;

EFI_STATUS VariableReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value) {
  *Value = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = gRuntimeServices->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  if (Size > (UINTN)-1 - kVariableTerminatorBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Buffer = PoolAllocateZero(Size + kVariableTerminatorBytes);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRuntimeServices->GetVariable((CHAR16 *)Name, (EFI_GUID *)Guid, nullptr, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    PoolFree(Buffer);
    return Status;
  }
  *Value = Buffer;
  return Status;
}

EFI_STATUS GlobalVariableReadAlloc(const CHAR16 *Name, VOID **Value) {
  return VariableReadAlloc(Name, &gEfiGlobalVariableGuid, Value);
}
