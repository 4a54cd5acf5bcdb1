// SPDX-License-Identifier: BSD-2-Clause-Patent
// String, memory, arithmetic, processor and device-path primitives. The
// driver uses these instead of any outside library.
#pragma once

#include "uefi/uefi_protocols.h"

// Build-time limit on device-path nodes; 0 means no limit.
constexpr UINT32 PcdDevPathNodeLimit = 0;

UINT64 WStrLength(const CHAR16 *String);
UINT64 WStrSize(const CHAR16 *String);
CHAR16 *WStrCopy(CHAR16 *Dest, const CHAR16 *Source);
CHAR16 *WStrCopyN(CHAR16 *Dest, const CHAR16 *Source, UINT64 Count);
CHAR16 *WStrAppend(CHAR16 *Dest, const CHAR16 *Source);
CHAR16 *WStrAppendN(CHAR16 *Dest, const CHAR16 *Source, UINT64 Count);
INTN WStrCompareN(const CHAR16 *First, const CHAR16 *Second, UINT64 Count);
const CHAR16 *WStrFind(const CHAR16 *String, const CHAR16 *Search);
BOOLEAN IsHexDigitChar(CHAR16 Char);
UINT64 HexDigitValue(CHAR16 Char);
UINT64 WStrHexToU64(const CHAR16 *String);
UINT64 AStrLength(const CHAR8 *String);
INTN AStrCompareN(const CHAR8 *First, const CHAR8 *Second, UINT64 Count);

UINT64 U64MulU32(UINT64 Multiplicand, UINT32 Multiplier);
UINT64 U64ShiftLeft(UINT64 Operand, UINT32 Count);
UINT64 U64DivRemU32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);

VOID *MemCopy(VOID *Dest, const VOID *Source, UINTN Length);
VOID *MemZero(VOID *Buffer, UINTN Length);
INTN MemCompare(const VOID *First, const VOID *Second, UINTN Length);
EFI_GUID *GuidCopy(EFI_GUID *Dest, const EFI_GUID *Source);
BOOLEAN GuidEqual(const EFI_GUID *First, const EFI_GUID *Second);

UINT16 LoadU16(const VOID *Address);
UINT32 LoadU32(const VOID *Address);
UINT64 LoadU64(const VOID *Address);
// The first eight of the Count bytes at Bytes (all of them when fewer), as
// a little-endian number.
UINT64 LoadLittleEndian(const UINT8 *Bytes, UINTN Count);
UINT32 StoreU32(VOID *Address, UINT32 Value);
UINT64 StoreU64(VOID *Address, UINT64 Value);

VOID CpuSpinHint();
UINT64 CpuReadTimeStamp();
[[noreturn]] VOID CpuHaltForever();

EFI_DEVICE_PATH_PROTOCOL *DevPathNextNode(const EFI_DEVICE_PATH_PROTOCOL *Node);
EFI_DEVICE_PATH_PROTOCOL *DevPathOfHandle(EFI_HANDLE Handle);
BOOLEAN DevPathIsWellFormed(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT64 MaxSize);
UINT64 DevPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
