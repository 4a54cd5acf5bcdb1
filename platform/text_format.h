// SPDX-License-Identifier: BSD-2-Clause-Patent
// Formatted text: a format engine that writes narrow or wide characters into
// a bounded buffer, and a number-to-text routine.
#pragma once

#include "uefi/uefi_protocols.h"

// Flags of FormatCore that a caller sets.
constexpr UINTN FMT_OUTPUT_WIDE = 0x40;   // output characters are 16-bit
constexpr UINTN FMT_FORMAT_WIDE = 0x100;  // format characters are 16-bit
constexpr UINTN FMT_COUNT_ONLY = 0x2000;  // write nothing, return the full length

// Flags of FormatValue; it ignores every other bit.
constexpr UINTN FMT_COMMA = 0x08;      // decimal digits grouped by three
constexpr UINTN FMT_ZERO_FILL = 0x20;  // zeros in front of the digits up to the width
constexpr UINTN FMT_HEX = 0x80;        // base 16, upper case

// FormatValue's width when it is given as 0; its buffer then holds 38
// characters.
constexpr UINTN FORMAT_VALUE_DEFAULT_WIDTH = 37;

// Formats into Buffer, Size characters of it, the last reserved for the
// terminator; Arguments are 8-byte slots taken in order. Returns the
// characters written without the terminator. With FMT_COUNT_ONLY nothing
// is written, whatever the size, and the result is the full length.
UINTN FormatCore(VOID *Buffer, UINTN Size, UINTN Flags, const VOID *Format, const UINT64 *Arguments);

// FormatCore with a wide format and wide output; BufferSize is in bytes.
UINTN EFIAPI FormatWide(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);

// FormatCore with the given flags; Size is in characters.
UINTN EFIAPI FormatNarrow(VOID *Buffer, UINTN Size, UINTN Flags, const VOID *Format, ...);

// Writes Value as text of at most Width characters (37 for 0) and a
// terminator, in characters of CharSize bytes (1 or 2). Returns the
// characters written without the terminator.
UINTN FormatValue(VOID *Buffer, UINTN Flags, INT64 Value, UINTN Width, UINTN CharSize);
UINTN FormatValueWide(CHAR16 *Buffer, UINTN Flags, INT64 Value, UINTN Width);
