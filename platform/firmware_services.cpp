// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware tables and HII protocols kept by the first three library
// constructors.
#include "firmware_services.h"

#include "platform_support.h"

// Keeps the firmware's table pointers in globals and wraps boot services calls so that failure
// shows as a null pointer or a cleared handle. FirmwareServicesConstructor has to run first,
// because the wrappers and the HII lookups go through gBootServices. Handles and events stay in
// variables owned by the caller, which the wrappers clear once the object is gone.
EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE *gSystemTable = nullptr;
EFI_BOOT_SERVICES *gBootServices = nullptr;
EFI_RUNTIME_SERVICES *gRuntimeServices = nullptr;

EFI_HII_STRING_PROTOCOL *gHiiString = nullptr;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = nullptr;
EFI_HII_FONT_PROTOCOL *gHiiFont = nullptr;
EFI_HII_IMAGE_PROTOCOL *gHiiImage = nullptr;

VOID FirmwareServicesConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gSystemTable = SystemTable;
  gBootServices = SystemTable->BootServices;
}

VOID RuntimeServicesConstructor(EFI_SYSTEM_TABLE *SystemTable) { gRuntimeServices = SystemTable->RuntimeServices; }

VOID *HandleOrNull(EFI_HANDLE Handle, const EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBootServices->HandleProtocol(Handle, (EFI_GUID *)Guid, &Interface))) {
    return nullptr;
  }
  return Interface;
}

EFI_STATUS InstallOnNewHandle(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface) {
  *Handle = nullptr;
  // A null handle on input asks the firmware to create a new one and store it in *Handle.
  EFI_STATUS Status =
      gBootServices->InstallProtocolInterface(Handle, (EFI_GUID *)Guid, EFI_NATIVE_INTERFACE, Interface);
  if (EFI_ERROR(Status)) {
    *Handle = nullptr;
  }
  return Status;
}

EFI_STATUS UninstallFromHandle(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface) {
  if (*Handle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBootServices->UninstallProtocolInterface(*Handle, (EFI_GUID *)Guid, Interface);
  // A failed uninstall keeps the handle, since the interface is still installed and the call can
  // be repeated.
  if (!EFI_ERROR(Status)) {
    *Handle = nullptr;
  }
  return Status;
}

VOID *AllocateNvsPagesBelow4GiB(UINTN Pages) {
  // Address works both ways: the highest allowed address going in, the base of the allocated pages
  // coming out.
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  if (EFI_ERROR(gBootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, Pages, &Address))) {
    return nullptr;
  }
  return (VOID *)(UINTN)Address;
}

BOOLEAN CloseKeptEvent(EFI_EVENT *Kept) {
  if (*Kept == nullptr) {
    return FALSE;
  }
  gBootServices->CloseEvent(*Kept);
  *Kept = nullptr;
  // The result lets a caller undo its own bookkeeping only if an event was held, as
  // BootScriptDestructor does with CloseNotifierRegistered.
  return TRUE;
}

VOID CloseOwnEvent(EFI_EVENT Event, EFI_EVENT *Kept) {
  // Clearing the kept copy stops a later CloseKeptEvent from closing the same event twice; a
  // different kept event is left alone.
  if (Event == *Kept) {
    *Kept = nullptr;
  }
  gBootServices->CloseEvent(Event);
}

VOID *LocateOrNull(const EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBootServices->LocateProtocol((EFI_GUID *)Guid, nullptr, &Interface))) {
    return nullptr;
  }
  return Interface;
}

// Succeeds even when protocols are missing, so users of these pointers must test for null.
EFI_STATUS HiiProtocolsConstructor() {
  gHiiString = (EFI_HII_STRING_PROTOCOL *)LocateOrNull(&gEfiHiiStringProtocolGuid);
  gHiiDatabase = (EFI_HII_DATABASE_PROTOCOL *)LocateOrNull(&gEfiHiiDatabaseProtocolGuid);
  gHiiConfigRouting = (EFI_HII_CONFIG_ROUTING_PROTOCOL *)LocateOrNull(&gEfiHiiConfigRoutingProtocolGuid);
  gHiiFont = (EFI_HII_FONT_PROTOCOL *)LocateOrNull(&gEfiHiiFontProtocolGuid);
  gHiiImage = (EFI_HII_IMAGE_PROTOCOL *)LocateOrNull(&gEfiHiiImageProtocolGuid);
  return EFI_SUCCESS;
}
