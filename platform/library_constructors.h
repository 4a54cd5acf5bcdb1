// SPDX-License-Identifier: BSD-2-Clause-Patent
// The library constructors and destructors, in the order the entry point
// runs them.
#pragma once

#include "uefi/uefi_protocols.h"

VOID ProcessLibraryConstructors(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID ProcessLibraryDestructors();
