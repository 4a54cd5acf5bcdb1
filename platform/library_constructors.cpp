// SPDX-License-Identifier: BSD-2-Clause-Patent
// Constructor and destructor order of the driver's libraries. None of
// their results is examined: each leaves its own state empty on failure.
#include "library_constructors.h"

#include "boot_script.h"
#include "firmware_services.h"
#include "platform_support.h"

VOID ProcessLibraryConstructors(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareServicesConstructor(ImageHandle, SystemTable);
  RuntimeServicesConstructor(SystemTable);
  HiiProtocolsConstructor();
  TscFrequencyConstructor();
  RuntimeRegistrationConstructor(ImageHandle);
  BootScriptInitialize();
  VariableAccessConstructor();
  HobListConstructor();
}

// Besides the two destructors the platform expects, the boot-script
// writer withdraws its notifications, so that an image that goes away
// leaves no event whose function lived in it.
VOID ProcessLibraryDestructors() {
  VariableAccessDestructor();
  BootScriptDestructor();
  RuntimeRegistrationDestructor();
}
