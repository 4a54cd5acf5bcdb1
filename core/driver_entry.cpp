// SPDX-License-Identifier: BSD-2-Clause-Patent
// The image entry point and the unload handler.
#include "driver_entry.h"

#include "../acpi/acpi.h"
#include "../devices/protocol_install.h"
#include "../platform/firmware_services.h"
#include "../platform/library_constructors.h"
#include "../setup/setup_variable.h"

extern "C" SIO_IMAGE_ENTRY EFI_STATUS EFIAPI SioDriverEntryPoint(EFI_HANDLE ImageHandle,
                                                                 EFI_SYSTEM_TABLE *SystemTable) {
  if (PcdSioMinimumSystemTableRevision != 0 && SystemTable->Hdr.Revision < PcdSioMinimumSystemTableRevision) {
    return EFI_INCOMPATIBLE_VERSION;
  }
  ProcessLibraryConstructors(ImageHandle, SystemTable);
  if (PcdSioSetupSupport) {
    EFI_LOADED_IMAGE_PROTOCOL *LoadedImage =
        (EFI_LOADED_IMAGE_PROTOCOL *)HandleOrNull(ImageHandle, &gEfiLoadedImageProtocolGuid);
    if (LoadedImage != nullptr) {
      LoadedImage->Unload = SioDriverUnload;
    }
  }
  EFI_STATUS Status = SioDriverInitialize();
  if (EFI_ERROR(Status)) {
    ProcessLibraryDestructors();
  }
  return Status;
}

// Unload removes everything that points into the image, in this order:
// 1. the standard Super I/O children;
// 2. the serial and watchdog protocols;
// 3. the setup page: its handle's protocols, then its package list;
// 4. the ready-to-boot event, and an SSDT installed through the ACPI table
//    protocol;
// 5. the library destructors, which close every event and notification
//    the libraries created.
// When a protocol cannot be withdrawn, the unload stops after that step and
// returns its status; nothing after it is torn down, so the image stays usable.
EFI_STATUS EFIAPI SioDriverUnload(EFI_HANDLE ImageHandle) {
  (void)ImageHandle;
  EFI_STATUS ChildStatus = SioStopStandardSio();
  if (EFI_ERROR(ChildStatus)) {
    return ChildStatus;
  }
  EFI_STATUS SerialStatus = SioUninstallSerialProtocol();
  EFI_STATUS WatchdogStatus = SioUninstallWatchdogProtocol();
  if (EFI_ERROR(SerialStatus)) {
    return SerialStatus;
  }
  if (EFI_ERROR(WatchdogStatus)) {
    return WatchdogStatus;
  }
  EFI_STATUS SetupStatus = SioSetupUnload();
  if (EFI_ERROR(SetupStatus)) {
    return SetupStatus;
  }
  SioStopAcpiPublication();
  ProcessLibraryDestructors();
  return EFI_SUCCESS;
}
