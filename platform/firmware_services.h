// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware's tables and HII protocols as the driver keeps them for its
// whole life. The first three library constructors fill them in.
#pragma once

#include "uefi/uefi_protocols.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gSystemTable;
extern EFI_BOOT_SERVICES *gBootServices;
extern EFI_RUNTIME_SERVICES *gRuntimeServices;

// Each stays null when its protocol is absent.
extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
extern EFI_HII_FONT_PROTOCOL *gHiiFont;
extern EFI_HII_IMAGE_PROTOCOL *gHiiImage;

// The interface of Guid, or null when the protocol is not found: on
// Handle, and anywhere.
VOID *HandleOrNull(EFI_HANDLE Handle, const EFI_GUID *Guid);
VOID *LocateOrNull(const EFI_GUID *Guid);

// Installs Interface on a new handle kept in *Handle, which stays null when
// the install fails; the uninstall withdraws it (EFI_SUCCESS when nothing
// is installed) and forgets the handle once it is withdrawn.
EFI_STATUS InstallOnNewHandle(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface);
EFI_STATUS UninstallFromHandle(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface);

// Pages of ACPI NVS memory with 0xFFFFFFFF as their highest allowed
// address; null when the firmware has none (or hands out address 0).
VOID *AllocateNvsPagesBelow4GiB(UINTN Pages);

// Closes the event kept in *Kept, if there is one, and forgets it; TRUE
// when there was one.
BOOLEAN CloseKeptEvent(EFI_EVENT *Kept);
// A notify function's close of its own Event; *Kept forgets it if it is
// the event kept there.
VOID CloseOwnEvent(EFI_EVENT Event, EFI_EVENT *Kept);

// Looks the five HII protocols up in the order the setup page relies on.
EFI_STATUS HiiProtocolsConstructor();
