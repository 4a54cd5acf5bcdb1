// Memory, GUID, unaligned load/store and 64-bit arithmetic primitives.
#include "base_lib.h"

VOID *MemCopy(VOID *Dest, const VOID *Source, UINTN Length) {
  if (Length == 0 || Dest == Source) {
    return Dest;
  }
  UINT8 *To = (UINT8 *)Dest;
  const UINT8 *From = (const UINT8 *)Source;
  if (From >= To || From + (Length - 1) < To) {
    UINTN Units = Length / 8;
    for (UINTN Index = 0; Index < Units; Index++) {
      StoreU64(To, LoadU64(From));
      To += 8;
      From += 8;
    }
    for (UINTN Index = 0; Index < Length % 8; Index++) {
      To[Index] = From[Index];
    }
  } else {
    // The destination starts inside the source: copy from the end so that no
    // source byte is overwritten before it is read.
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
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

BOOLEAN GuidEqual(const EFI_GUID *First, const EFI_GUID *Second) {
  return MemCompare(First, Second, sizeof(EFI_GUID)) == 0;
}

UINT16 LoadU16(const VOID *Address) {
  const UINT8 *Bytes = (const UINT8 *)Address;
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

UINT32 LoadU32(const VOID *Address) {
  const UINT8 *Bytes = (const UINT8 *)Address;
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

UINT64 LoadU64(const VOID *Address) {
  return (UINT64)LoadU32(Address) | ((UINT64)LoadU32((const UINT8 *)Address + 4) << 32);
}

// Written byte by byte, lowest first; the compiler merges the bytes into
// one store.
UINT32 StoreU32(VOID *Address, UINT32 Value) {
  UINT8 *Bytes = (UINT8 *)Address;
  Bytes[0] = (UINT8)Value;
  Bytes[1] = (UINT8)(Value >> 8);
  Bytes[2] = (UINT8)(Value >> 16);
  Bytes[3] = (UINT8)(Value >> 24);
  return Value;
}

UINT64 StoreU64(VOID *Address, UINT64 Value) {
  StoreU32(Address, (UINT32)Value);
  StoreU32((UINT8 *)Address + 4, (UINT32)(Value >> 32));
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
