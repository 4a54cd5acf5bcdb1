// The firmware's tables as the driver keeps them for its whole life. The
// first two library constructors fill them in.
#pragma once

#include "uefi/uefi_protocols.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gSystemTable;
extern EFI_BOOT_SERVICES *gBootServices;
extern EFI_RUNTIME_SERVICES *gRuntimeServices;
