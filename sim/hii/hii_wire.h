// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII byte formats the emulated HII database and string service read:
// package lists, package headers and their types, string packages and
// their string blocks, and the device-path nodes of a device-path package.
// Written out here from the UEFI specification, so that the emulator
// judges the driver's package lists by its own values and never by the
// driver's definitions. All multi-byte fields are little-endian and may
// sit at any offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// ---- Package list header -----------------------------------------------------------

constexpr size_t kHiiListGuid = 0;     // EFI_GUID
constexpr size_t kHiiListLength = 16;  // u32: the whole list, header and end package included
constexpr size_t kHiiListHeaderSize = 20;

// ---- Package header ------------------------------------------------------------------

// One u32: the package's length, header included, in bits 0-23, and its
// type in bits 24-31.
constexpr size_t kHiiPackageHeaderSize = 4;
constexpr uint32_t kHiiPackageLengthMask = 0x00FFFFFF;
constexpr unsigned kHiiPackageTypeShift = 24;
constexpr uint32_t kHiiPackageMaxLength = kHiiPackageLengthMask;

// Package types. kHiiTypeAll is a selector of ListPackageLists, never the
// type of a package.
constexpr uint8_t kHiiTypeAll = 0x00;
constexpr uint8_t kHiiTypeGuid = 0x01;
constexpr uint8_t kHiiTypeForms = 0x02;
constexpr uint8_t kHiiTypeStrings = 0x04;
constexpr uint8_t kHiiTypeFonts = 0x05;
constexpr uint8_t kHiiTypeImages = 0x06;
constexpr uint8_t kHiiTypeSimpleFonts = 0x07;
constexpr uint8_t kHiiTypeDevicePath = 0x08;
constexpr uint8_t kHiiTypeKeyboardLayout = 0x09;
constexpr uint8_t kHiiTypeAnimations = 0x0A;
constexpr uint8_t kHiiTypeEnd = 0xDF;

// The end package: a bare header, bytes 04 00 00 DF.
constexpr size_t kHiiEndPackageSize = 4;

// A GUID package names its kind with a GUID after the header.
constexpr size_t kHiiGuidPackageGuid = 4;  // EFI_GUID
constexpr size_t kHiiGuidPackageHeaderSize = 20;

// ---- String package header -------------------------------------------------------------

constexpr size_t kHiiStringHdrSize = 4;           // u32: the header with its language code
constexpr size_t kHiiStringInfoOffset = 8;        // u32: where the string blocks start
constexpr size_t kHiiStringLanguageWindow = 12;   // 16 UCS-2 characters
constexpr size_t kHiiStringLanguageName = 44;     // u16: string id of the language's name
constexpr size_t kHiiStringLanguage = 46;         // ASCII, NUL-terminated: primary;secondary;...
constexpr size_t kHiiStringFixedHeaderSize = 46;  // the header before the language code

// ---- String blocks ------------------------------------------------------------------------

// Every block starts with its one-byte type. A block that holds strings
// gives them the next string ids, counting from 1 in each package.
constexpr uint8_t kSibtEnd = 0x00;
constexpr uint8_t kSibtStringScsu = 0x10;       // text: SCSU bytes, NUL-terminated
constexpr uint8_t kSibtStringScsuFont = 0x11;   // font id (u8), text
constexpr uint8_t kSibtStringsScsu = 0x12;      // count (u16), texts
constexpr uint8_t kSibtStringsScsuFont = 0x13;  // font id (u8), count (u16), texts
constexpr uint8_t kSibtStringUcs2 = 0x14;       // text: UCS-2, NUL-terminated
constexpr uint8_t kSibtStringUcs2Font = 0x15;   // font id (u8), text
constexpr uint8_t kSibtStringsUcs2 = 0x16;      // count (u16), texts
constexpr uint8_t kSibtStringsUcs2Font = 0x17;  // font id (u8), count (u16), texts
constexpr uint8_t kSibtDuplicate = 0x20;        // string id (u16) of an earlier string with the same text
constexpr uint8_t kSibtSkip2 = 0x21;            // count (u16) of ids without text here
constexpr uint8_t kSibtSkip1 = 0x22;            // count (u8)
constexpr uint8_t kSibtExt1 = 0x30;             // kind (u8), length of the whole block (u8)
constexpr uint8_t kSibtExt2 = 0x31;             // kind (u8), length (u16)
constexpr uint8_t kSibtExt4 = 0x32;             // kind (u8), length (u32)

constexpr size_t kSibtExt1HeaderSize = 3;
constexpr size_t kSibtExt2HeaderSize = 4;
constexpr size_t kSibtExt4HeaderSize = 6;

// ---- Device-path nodes ----------------------------------------------------------------------

constexpr size_t kDevicePathNodeType = 0;
constexpr size_t kDevicePathNodeSubType = 1;
constexpr size_t kDevicePathNodeLength = 2;  // u16: the node, these four bytes included
constexpr size_t kDevicePathNodeHeaderSize = 4;
constexpr uint8_t kDevicePathEndType = 0x7F;
constexpr uint8_t kDevicePathEndEntireSubType = 0xFF;

}  // namespace sim
