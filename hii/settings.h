// SPDX-License-Identifier: BSD-2-Clause-Patent
// The settings engine: sets every storage the firmware's configuration
// routing knows, or those a request names, to its default values, or
// checks their current values against the questions of their forms. The
// storages' owners are reached only through the routing protocol, so their
// configuration-access handlers run inside these calls.
#pragma once

#include "../platform/uefi/uefi_hii.h"

constexpr UINT8 SETTINGS_ACTION_SET_DEFAULTS = 1;
constexpr UINT8 SETTINGS_ACTION_VALIDATE = 2;

// Each is TRUE when every storage was handled, or skipped as having nothing
// to set or check, without error; a null Request means every storage.
BOOLEAN SettingsSetToDefaults(const CHAR16 *Request, EFI_DEFAULT_ID DefaultId);
BOOLEAN SettingsValidate(const CHAR16 *Request);
// Action is SETTINGS_ACTION_SET_DEFAULTS or SETTINGS_ACTION_VALIDATE;
// anything else, or a missing routing or database protocol, gives FALSE at
// once. The first error ends the walk; storages handled before it keep
// what was done to them.
BOOLEAN SettingsApplyAction(const CHAR16 *Request, EFI_DEFAULT_ID DefaultId, UINT8 Action);

// Whether the response carries any element after its header's PATH.
BOOLEAN ConfigHasElements(const CHAR16 *Response);

// Checks one storage's response against the exported package list of
// PackageListLength bytes, as a buffer response when it holds "&OFFSET=",
// otherwise as a name/value response. EFI_INVALID_PARAMETER for a
// response with neither "&OFFSET=" nor "PATH=", or a value that fails.
EFI_STATUS SettingsValidateResponse(const CHAR16 *Response, const UINT8 *PackageList, UINT64 PackageListLength,
                                    const EFI_GUID *VarGuid, const CHAR16 *VarName, EFI_HII_HANDLE HiiHandle);
