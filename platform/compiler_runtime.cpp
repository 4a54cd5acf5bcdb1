// SPDX-License-Identifier: BSD-2-Clause-Patent
// The few routines a freestanding compiler may call on its own for block
// copies and fills. Built without builtins so that they cannot turn into
// calls of themselves.
#include "uefi/uefi_base.h"

#if defined(SIO_HOST_IMAGE)
// Byte-by-byte fill, copy and compare routines under their standard C names, each independent of
// the others. In the host image, hidden visibility keeps these names from being exported, so they
// serve this image alone and do not stand in for the process's own.
#define COMPILER_RUNTIME_VISIBILITY __attribute__((visibility("hidden")))
#else
#define COMPILER_RUNTIME_VISIBILITY
#endif

extern "C" {

COMPILER_RUNTIME_VISIBILITY VOID *memset(VOID *Buffer, int Value, UINTN Length) {
  // The volatile access makes each byte store happen as written, so the loop cannot be merged into
  // a block fill.
  volatile UINT8 *To = (volatile UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = (UINT8)Value;
  }
  return Buffer;
}

COMPILER_RUNTIME_VISIBILITY VOID *memcpy(VOID *Dest, const VOID *Source, UINTN Length) {
  volatile UINT8 *To = (volatile UINT8 *)Dest;
  const volatile UINT8 *From = (const volatile UINT8 *)Source;
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return Dest;
}

COMPILER_RUNTIME_VISIBILITY VOID *memmove(VOID *Dest, const VOID *Source, UINTN Length) {
  volatile UINT8 *To = (volatile UINT8 *)Dest;
  const volatile UINT8 *From = (const volatile UINT8 *)Source;
  // Overlap decides the direction. With Dest one byte above Source, a forward copy would overwrite
  // Source[1] before reading it, so the copy runs from the end.
  if (To < From) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    // Index stays one above the byte being moved, so the unsigned counter ends at 0 without
    // wrapping.
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Dest;
}

COMPILER_RUNTIME_VISIBILITY int memcmp(const VOID *First, const VOID *Second, UINTN Length) {
  const UINT8 *A = (const UINT8 *)First;
  const UINT8 *B = (const UINT8 *)Second;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return (int)A[Index] - (int)B[Index];
    }
  }
  return 0;
}
}
