// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration strings: the text in which settings travel between the
// setup page, the firmware's configuration routing and the defaults
// engine. Headers are built with lower-case hexadecimal digits; the
// decoders accept either case. Every returned buffer comes from the pool
// and belongs to the caller.
#pragma once

#include "../platform/base_lib.h"
#include "../platform/uefi/uefi_protocols.h"

typedef CHAR16 *EFI_STRING;

// The keywords of a header and of a block element, shared by the writers
// and readers of configuration text.
extern const CHAR16 ConfigKeywordGuid[];    // "GUID="
extern const CHAR16 ConfigKeywordName[];    // "&NAME="
extern const CHAR16 ConfigKeywordPath[];    // "&PATH="
extern const CHAR16 ConfigKeywordOffset[];  // "&OFFSET="

// Whether Text begins with the whole of Keyword; the one keyword test of the
// readers of configuration text.
inline BOOLEAN ConfigStartsWith(const CHAR16 *Text, const CHAR16 *Keyword) {
  return WStrCompareN(Text, Keyword, WStrLength(Keyword)) == 0;
}

// Characters of a field or number at Text: up to the first NUL or "&".
UINT64 ConfigFieldLength(const CHAR16 *Text);

// Writes the low Digits hexadecimal digits of Value at Cursor, most
// significant first and in lower case, without a terminator; returns the
// position after them.
CHAR16 *ConfigWriteHexDigits(CHAR16 *Cursor, UINT64 Value, UINT64 Digits);

// Field kinds of ConfigDecodeHeaderField.
constexpr UINT8 CONFIG_FIELD_GUID = 0;
constexpr UINT8 CONFIG_FIELD_NAME = 1;
constexpr UINT8 CONFIG_FIELD_PATH = 2;

// "GUID=<guid>&NAME=<name>&PATH=<device path of DriverHandle>"; a null
// argument leaves its field empty. Null when DriverHandle carries no device
// path or the pool is exhausted.
EFI_STRING ConfigBuildHeader(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle);
// The same header in a buffer with room for ExtraCharacters more after it
// (zeros, the terminator's room not counted), for a caller that appends
// its elements in place.
EFI_STRING ConfigBuildHeaderWithRoom(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle,
                                     UINT64 ExtraCharacters);

// Whether ConfigString is addressed to the storage of Guid and Name (a null
// one is not compared). The digits are compared exactly as the header
// built from them reads.
BOOLEAN ConfigHeaderMatches(const CHAR16 *ConfigString, const EFI_GUID *Guid, const CHAR16 *Name);

// Whether both strings carry the same text from StartKeyword (included) up
// to the next StopKeyword.
BOOLEAN ConfigFieldEqual(const CHAR16 *First, const CHAR16 *Second, const CHAR16 *StartKeyword,
                         const CHAR16 *StopKeyword);

// Lower-cases A-F in every field value (after "=", up to "&"), in place.
EFI_STRING ConfigLowerHexText(EFI_STRING String);

// Decodes the field value at Text, up to "&" or the end, into a new buffer:
// bytes for GUID and PATH (at least 16 for a GUID), a terminated string for
// NAME.
EFI_STATUS ConfigDecodeHeaderField(const CHAR16 *Text, UINT8 Kind, VOID **Buffer);

// Decodes the hexadecimal number at Text, up to "&" or the end, into a new
// little-endian byte array; DigitCount is the number of characters taken.
EFI_STATUS ConfigDecodeNumber(const CHAR16 *Text, UINT8 **Bytes, UINT64 *DigitCount);

// Reads the number of the element "Name=number" of Element, the first one
// whose name is exactly Name. EFI_NOT_FOUND, Value untouched, when there is
// none.
EFI_STATUS ConfigReadNamedValue(const CHAR16 *Element, const CHAR16 *Name, UINT64 *Value);
