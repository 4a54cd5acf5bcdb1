// SPDX-License-Identifier: BSD-2-Clause-Patent
// Opcodes inserted into a registered form: the package list is exported
// from the HII database, the forms package that holds the form is rebuilt
// with the opcodes after a label, and the database's copy is replaced.
#pragma once

#include "../platform/uefi/uefi_hii.h"
#include "ifr_builder.h"

// Inserts Start's opcodes, less its first, after the first opcode in form
// FormId of form set FormSetGuid that equals Start's first opcode (the
// label), in the first forms package that holds one; any later package
// that holds the same label is left as it is. The exported list is checked
// whole before anything is given back: its length, every package's and
// every forms opcode's; a list that does not hold up, or holds no such
// label, gives EFI_NOT_FOUND and the database is not called to update;
// so does EFI_BAD_BUFFER_SIZE, when the package that holds the label would
// outgrow a package's 24-bit length. EFI_INVALID_PARAMETER when Start does
// not begin with a whole opcode.
EFI_STATUS HiiFormUpdate(EFI_HII_HANDLE HiiHandle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                         const IFR_OPCODE_BUFFER *Start);

// The same for one forms package, whose own header gives its extent; the
// result goes to NewPackage, which has room for the package and Start's
// bytes. EFI_NOT_FOUND when the package holds no such label,
// EFI_INVALID_PARAMETER when Start or the package is not whole opcodes,
// EFI_BAD_BUFFER_SIZE when the result would not fit a package's 24-bit
// length.
EFI_STATUS IfrFormPackageUpdate(const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const UINT8 *Package,
                                const IFR_OPCODE_BUFFER *Start, UINT8 *NewPackage);
