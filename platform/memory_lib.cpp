// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory, GUID, unaligned load/store and 64-bit arithmetic primitives.
#include "base_lib.h"

VOID *MemCopy(VOID *Dest, const VOID *Source, UINTN Length) {
  UINT8 *To = (UINT8 *)Dest;
  const UINT8 *From = (const UINT8 *)Source;
  // One unsigned comparison: it holds only when the destination starts
  // inside the source (the distance wraps past Length when it starts
  // before), and then the copy runs from the end so that no source byte is
  // overwritten before it is read. Unrelated buffers take the same branch
  // whichever lies higher, so that nothing depends on where memory was
  // placed.
  if ((UINTN)To - (UINTN)From < Length) {
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
    return Dest;
  }
  UINTN Units = Length / 8;
  for (UINTN Index = 0; Index < Units; Index++) {
    StoreU64(To, LoadU64(From));
    To += 8;
    From += 8;
  }
  for (UINTN Index = 0; Index < Length % 8; Index++) {
    To[Index] = From[Index];
  }
  return Dest;
}

VOID *MemZero(VOID *Buffer, UINTN Length) {
  UINT8 *To = (UINT8 *)Buffer;
  UINTN Units = Length / 8;
  for (UINTN Index = 0; Index < Units; Index++) {
    StoreU64(To, 0);
    To += 8;
  }
  for (UINTN Index = 0; Index < Length % 8; Index++) {
    To[Index] = 0;
  }
  return Buffer;
}

INTN MemCompare(const VOID *First, const VOID *Second, UINTN Length) {
  if (Length == 0 || First == Second) {
    return 0;
  }
  const UINT8 *A = (const UINT8 *)First;
  const UINT8 *B = (const UINT8 *)Second;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return (INTN)A[Index] - (INTN)B[Index];
    }
  }
  return 0;
}

// A GUID is copied as two 8-byte units, MemCopy's forward path.
EFI_GUID *GuidCopy(EFI_GUID *Dest, const EFI_GUID *Source) {
  return (EFI_GUID *)MemCopy(Dest, Source, sizeof(EFI_GUID));
}

// Compared as two 8-byte units.
BOOLEAN GuidEqual(const EFI_GUID *First, const EFI_GUID *Second) {
  const UINT8 *A = (const UINT8 *)First;
  const UINT8 *B = (const UINT8 *)Second;
  return LoadU64(A) == LoadU64(B) && LoadU64(A + 8) == LoadU64(B + 8);
}

// The driver runs on x86-64 only: little-endian, with unaligned loads and
// stores allowed. A fixed-size copy is one move, which the compiler inlines
// at every caller.
UINT16 LoadU16(const VOID *Address) {
  UINT16 Value;
  __builtin_memcpy(&Value, Address, sizeof(Value));
  return Value;
}

UINT32 LoadU32(const VOID *Address) {
  UINT32 Value;
  __builtin_memcpy(&Value, Address, sizeof(Value));
  return Value;
}

UINT64 LoadU64(const VOID *Address) {
  UINT64 Value;
  __builtin_memcpy(&Value, Address, sizeof(Value));
  return Value;
}

// Read from the last byte down, each one shifting those after it up, so
// that the bytes past the eighth go out at the top.
UINT64 LoadLittleEndian(const UINT8 *Bytes, UINTN Count) {
  UINT64 Value = 0;
  while (Count > 0) {
    Count--;
    Value = Value << 8 | Bytes[Count];
  }
  return Value;
}

UINT32 StoreU32(VOID *Address, UINT32 Value) {
  __builtin_memcpy(Address, &Value, sizeof(Value));
  return Value;
}

UINT64 StoreU64(VOID *Address, UINT64 Value) {
  __builtin_memcpy(Address, &Value, sizeof(Value));
  return Value;
}

UINT64 U64MulU32(UINT64 Multiplicand, UINT32 Multiplier) { return Multiplicand * Multiplier; }

UINT64 U64ShiftLeft(UINT64 Operand, UINT32 Count) { return Operand << (Count & 63); }

UINT64 U64DivRemU32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  if (Remainder != nullptr) {
    *Remainder = (UINT32)(Dividend % Divisor);
  }
  return Dividend / Divisor;
}
