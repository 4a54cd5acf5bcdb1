// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's entry point, its unload handler and the initialization
// sequence the entry point runs.
#pragma once

#include "sio.h"

extern "C" SIO_IMAGE_ENTRY EFI_STATUS EFIAPI SioDriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI SioDriverUnload(EFI_HANDLE ImageHandle);
EFI_STATUS SioDriverInitialize();
