// The firmware tables kept by the first two library constructors.
#include "firmware_services.h"

#include "platform_support.h"

EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE *gSystemTable = nullptr;
EFI_BOOT_SERVICES *gBootServices = nullptr;
EFI_RUNTIME_SERVICES *gRuntimeServices = nullptr;

VOID FirmwareServicesConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gSystemTable = SystemTable;
  gBootServices = SystemTable->BootServices;
}

VOID RuntimeServicesConstructor(EFI_SYSTEM_TABLE *SystemTable) { gRuntimeServices = SystemTable->RuntimeServices; }
