// SPDX-License-Identifier: BSD-2-Clause-Patent
// HII strings and languages: reading a variable of any size, choosing a
// language, registering a package list built from package arrays, listing
// the registered HII handles and fetching a string in the platform's
// language. Every buffer returned is a new pool block of the caller's, who
// releases it with PoolFree.
#pragma once

#include "../platform/uefi/uefi_protocols.h"

// Reads variable Name of vendor Guid into a new buffer, asking the firmware
// for the size first. The buffer holds the variable's bytes followed by two
// zero bytes, so text stored without a terminator still ends. On any
// failure *Value is null and the status says why.
EFI_STATUS VariableReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value);
// The same for a variable of EFI_GLOBAL_VARIABLE.
EFI_STATUS GlobalVariableReadAlloc(const CHAR16 *Name, VOID **Value);

// The best entry of Supported (RFC 4646 codes separated by ';') for the
// first of Candidates (ended by a null entry) that has one: a candidate's
// first code, and then the code without its last subtag, is matched as a
// prefix of each entry in order. The entry where it stands in Supported,
// ended there by a terminator written over the separator after it, or
// null; Supported is left unchanged when nothing matches.
CHAR8 *LanguageSelectBest(CHAR8 *Supported, const CHAR8 *const *Candidates);

// Registers one package list under PackageListGuid and DeviceHandle from
// Arrays (ended by a null entry), each a u32 total size followed by whole
// packages. The new HII handle, or null on any failure.
EFI_HII_HANDLE HiiPackageListRegister(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle,
                                      const VOID *const *Arrays);
// Exports the package list of HiiHandle into a new zeroed buffer of the
// size the database asks for; *Size is what was exported, no more than
// that buffer. A size query answered with anything but
// EFI_BUFFER_TOO_SMALL returns that answer; on every failure, and on such
// an answer, *List is null.
EFI_STATUS HiiPackageListExport(EFI_HII_HANDLE HiiHandle, UINT8 **List, UINTN *Size);
// Every registered HII handle followed by a null entry; null when there is
// none or on failure.
EFI_HII_HANDLE *HiiHandleListAll();
// The languages of the package list's strings, separated by ';'; null on
// failure.
CHAR8 *HiiLanguagesGet(EFI_HII_HANDLE HiiHandle);
// The text of string StringId in the platform's language, or else in the
// package list's first language; null on failure.
CHAR16 *HiiStringGet(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);
