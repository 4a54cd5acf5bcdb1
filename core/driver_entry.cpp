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

// Unload withdraws the standard Super I/O children, the device protocols and the setup page (its handle's
// protocols and its package list), whose tables live in the image, closes
// the ready-to-boot event and removes an SSDT it installed through the ACPI
// table protocol, then runs the library destructors, which close every event and
// notification the libraries created, so nothing that points into the
// image survives it. When a protocol cannot be withdrawn the unload fails
// with that status and the image stays whole: nothing else is torn down.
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
