// SPDX-License-Identifier: BSD-2-Clause-Patent
// HII types of the UEFI specification: package lists and their packages,
// string packages and string blocks, and the database, string,
// configuration-routing and configuration-access protocol tables with every
// slot in its place. Written from the public specification.
//
// A package list header starts a buffer of its own and is laid out
// naturally. Packages and string blocks sit at any offset inside a list, so
// their layouts are packed; code that walks a list reads multi-byte fields
// with the unaligned loads of the primitives.
#pragma once

#include "uefi_base.h"

typedef VOID *EFI_HII_HANDLE;
typedef CHAR16 *EFI_STRING;
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_DEFAULT_ID;

// ---- Package lists and packages -------------------------------------------------------
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;  // the whole list, this header included
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header layout");
static_assert(__builtin_offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength) == 16, "package list header layout");

// One little-endian u32: the package's length in bytes, this header
// included, in bits 0-23 and its type in bits 24-31. Kept as one word with
// helpers rather than bit fields, whose order the language leaves open.
struct __attribute__((packed)) EFI_HII_PACKAGE_HEADER {
  UINT32 LengthAndType;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "package header layout");

#define EFI_HII_PACKAGE_LENGTH_MASK 0x00FFFFFFu
#define EFI_HII_PACKAGE_TYPE_SHIFT 24

constexpr UINT32 HiiPackageHeaderValue(UINT32 Length, UINT8 Type) {
  return (Length & EFI_HII_PACKAGE_LENGTH_MASK) | ((UINT32)Type << EFI_HII_PACKAGE_TYPE_SHIFT);
}
constexpr UINT32 HiiPackageHeaderLength(UINT32 LengthAndType) { return LengthAndType & EFI_HII_PACKAGE_LENGTH_MASK; }
constexpr UINT8 HiiPackageHeaderType(UINT32 LengthAndType) {
  return (UINT8)(LengthAndType >> EFI_HII_PACKAGE_TYPE_SHIFT);
}

// Package types. EFI_HII_PACKAGE_TYPE_ALL selects every type in a listing.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

// The package that ends every package list: a bare header of length 4,
// the bytes 04 00 00 DF.
#define EFI_HII_PACKAGE_END_SIZE 4u
static_assert(HiiPackageHeaderValue(EFI_HII_PACKAGE_END_SIZE, EFI_HII_PACKAGE_END) == 0xDF000004u, "end package");

// ---- String packages ------------------------------------------------------------------
// The header is followed by the language's RFC 4646 code (ASCII, NUL-
// terminated); HdrSize counts the header with that code, and
// StringInfoOffset is where the string blocks start.
struct __attribute__((packed)) EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  CHAR8 Language[1];
};
static_assert(__builtin_offsetof(EFI_HII_STRING_PACKAGE_HDR, HdrSize) == 4, "string package header layout");
static_assert(__builtin_offsetof(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset) == 8, "string package header layout");
static_assert(__builtin_offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12, "string package header layout");
static_assert(__builtin_offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44, "string package header layout");
static_assert(__builtin_offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == 46, "string package header layout");

// Every string block starts with its one-byte type.
struct __attribute__((packed)) EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};
static_assert(sizeof(EFI_HII_STRING_BLOCK) == 1, "string block header layout");

#define EFI_HII_SIBT_END 0x00
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40

// One string: its NUL-terminated UCS-2 text follows the type byte.
struct __attribute__((packed)) EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[1];
};
static_assert(__builtin_offsetof(EFI_HII_SIBT_STRING_UCS2_BLOCK, StringText) == 1, "UCS-2 block layout");

// SkipCount string ids have no text in this package.
struct __attribute__((packed)) EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2, "skip1 block layout");

struct __attribute__((packed)) EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3, "skip2 block layout");

// ---- Types the protocols pass by pointer only -----------------------------------------
// Font description of a string; nothing here reads it.
struct EFI_FONT_INFO;
// A keyboard layout package's payload; nothing here reads it.
struct EFI_HII_KEYBOARD_LAYOUT;
// A question's value as the browser passes it to Callback; its layout
// belongs to the form representation (uefi_ifr.h).
union EFI_IFR_TYPE_VALUE;

// ---- HII database protocol --------------------------------------------------------------
typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001u
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002u
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004u
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008u

typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_STATUS(EFIAPI *NewPackageList)
  (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
   EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
  EFI_STATUS(EFIAPI *UpdatePackageList)
  (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // HandleBufferLength is in bytes, in and out.
  EFI_STATUS(EFIAPI *ListPackageLists)
  (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
   EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *ExportPackageLists)
  (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
   EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS(EFIAPI *RegisterPackageNotify)
  (const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
   EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  EFI_STATUS(EFIAPI *UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
  EFI_STATUS(EFIAPI *FindKeyboardLayouts)
  (const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer);
  EFI_STATUS(EFIAPI *GetKeyboardLayout)
  (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength,
   EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
  EFI_STATUS(EFIAPI *SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);
  EFI_STATUS(EFIAPI *GetPackageListHandle)
  (const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle);
};
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, NewPackageList) == 0 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, RemovePackageList) == 1 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, UpdatePackageList) == 2 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, ListPackageLists) == 3 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, ExportPackageLists) == 4 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, RegisterPackageNotify) == 5 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, UnregisterPackageNotify) == 6 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, FindKeyboardLayouts) == 7 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, GetKeyboardLayout) == 8 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, SetKeyboardLayout) == 9 * 8, "HII database order");
static_assert(__builtin_offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 10 * 8, "HII database order");
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 11 * 8, "HII database size");

// ---- HII string protocol ----------------------------------------------------------------
struct EFI_HII_STRING_PROTOCOL {
  EFI_STATUS(EFIAPI *NewString)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId, const CHAR8 *Language,
   const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
  // StringSize is in bytes, the terminator included, in and out.
  EFI_STATUS(EFIAPI *GetString)
  (const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
   EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);
  EFI_STATUS(EFIAPI *SetString)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8 *Language,
   const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
  // Languages: the package list's language codes separated by ';', NUL-
  // terminated; LanguagesSize is in bytes, in and out.
  EFI_STATUS(EFIAPI *GetLanguages)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages, UINTN *LanguagesSize);
  EFI_STATUS(EFIAPI *GetSecondaryLanguages)
  (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, const CHAR8 *PrimaryLanguage,
   CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize);
};
static_assert(__builtin_offsetof(EFI_HII_STRING_PROTOCOL, NewString) == 0 * 8, "HII string order");
static_assert(__builtin_offsetof(EFI_HII_STRING_PROTOCOL, GetString) == 1 * 8, "HII string order");
static_assert(__builtin_offsetof(EFI_HII_STRING_PROTOCOL, SetString) == 2 * 8, "HII string order");
static_assert(__builtin_offsetof(EFI_HII_STRING_PROTOCOL, GetLanguages) == 3 * 8, "HII string order");
static_assert(__builtin_offsetof(EFI_HII_STRING_PROTOCOL, GetSecondaryLanguages) == 4 * 8, "HII string order");
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 5 * 8, "HII string size");

// ---- HII configuration routing protocol ---------------------------------------------------
// Every string is a configuration string; Progress points into the string
// it reports on, and Results, Config and AltCfgResp are new pool buffers of
// the caller's.
struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_STATUS(EFIAPI *ExtractConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request, const CHAR16 **Progress, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *RouteConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration, const CHAR16 **Progress);
  EFI_STATUS(EFIAPI *BlockToConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest, const UINT8 *Block, UINTN BlockSize,
   EFI_STRING *Config, const CHAR16 **Progress);
  EFI_STATUS(EFIAPI *ConfigToBlock)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
   const CHAR16 **Progress);
  EFI_STATUS(EFIAPI *GetAltConfig)
  (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp, const EFI_GUID *Guid, const CHAR16 *Name,
   const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId, EFI_STRING *AltCfgResp);
};
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, ExtractConfig) == 0 * 8, "config routing order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, ExportConfig) == 1 * 8, "config routing order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, RouteConfig) == 2 * 8, "config routing order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, BlockToConfig) == 3 * 8, "config routing order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, ConfigToBlock) == 4 * 8, "config routing order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, GetAltConfig) == 5 * 8, "config routing order");
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 6 * 8, "config routing size");

// ---- HII configuration access protocol ------------------------------------------------------
// What the browser did or wants to do with a question (Callback's Action).
typedef UINTN EFI_BROWSER_ACTION;
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001
#define EFI_BROWSER_ACTION_DEFAULT_SAFE 0x1002
#define EFI_BROWSER_ACTION_DEFAULT_PLATFORM 0x2000
#define EFI_BROWSER_ACTION_DEFAULT_HARDWARE 0x3000
#define EFI_BROWSER_ACTION_DEFAULT_FIRMWARE 0x4000

// What the driver asks the browser to do after Callback.
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_STATUS(EFIAPI *ExtractConfig)
  (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, const CHAR16 **Progress, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *RouteConfig)
  (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, const CHAR16 **Progress);
  EFI_STATUS(EFIAPI *Callback)
  (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type,
   EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest);
};
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ACCESS_PROTOCOL, ExtractConfig) == 0 * 8, "config access order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ACCESS_PROTOCOL, RouteConfig) == 1 * 8, "config access order");
static_assert(__builtin_offsetof(EFI_HII_CONFIG_ACCESS_PROTOCOL, Callback) == 2 * 8, "config access order");
static_assert(sizeof(EFI_HII_CONFIG_ACCESS_PROTOCOL) == 3 * 8, "config access size");

// ---- Font and image protocols ---------------------------------------------------------------
// Located with the others but never called, so they stay incomplete types.
struct EFI_HII_FONT_PROTOCOL;
struct EFI_HII_IMAGE_PROTOCOL;
