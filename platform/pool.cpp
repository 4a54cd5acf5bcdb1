// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pool allocation helpers over AllocatePool and FreePool.
#include "base_lib.h"
#include "firmware_services.h"
#include "platform_support.h"

// Every allocation here passes through this function, which turns a failed AllocatePool status
// into null, so callers need to test only the pointer.
VOID *PoolAllocateOfType(EFI_MEMORY_TYPE PoolType, UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(gBootServices->AllocatePool(PoolType, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *PoolAllocate(UINTN Size) { return PoolAllocateOfType(EfiBootServicesData, Size); }

VOID *PoolAllocateZero(UINTN Size) {
  VOID *Buffer = PoolAllocate(Size);
  if (Buffer != nullptr) {
    MemZero(Buffer, Size);
  }
  return Buffer;
}

// The old buffer is freed only after its contents are copied; if the allocation fails, it stays
// intact and still belongs to the caller. Growing from 16 to 24 bytes copies 16 and leaves the
// last 8 zero, while shrinking to 8 copies only 8.
VOID *PoolReallocateOfType(EFI_MEMORY_TYPE PoolType, UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  VOID *NewBuffer = PoolAllocateOfType(PoolType, NewSize);
  if (NewBuffer == nullptr) {
    return nullptr;
  }
  MemZero(NewBuffer, NewSize);
  if (OldBuffer != nullptr) {
    MemCopy(NewBuffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    gBootServices->FreePool(OldBuffer);
  }
  return NewBuffer;
}

VOID *PoolReallocate(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  return PoolReallocateOfType(EfiBootServicesData, OldSize, NewSize, OldBuffer);
}

// Called from many places: one call here is smaller than the service call
// inlined at each.
__attribute__((noinline)) VOID PoolFree(VOID *Buffer) { gBootServices->FreePool(Buffer); }
