// SPDX-License-Identifier: BSD-2-Clause-Patent
// The initialization sequence: find the chip, then program it inside one
// enter/exit pair with every write recorded for S3 resume.
#include "../acpi/acpi.h"
#include "../devices/protocol_install.h"
#include "../platform/platform_support.h"
#include "../setup/setup_variable.h"
#include "board_table.h"
#include "device_programming.h"
#include "driver_entry.h"

static VOID SioWriteRegisterTable(const SIO_REGISTER_PAIR *Table) {
  for (const SIO_REGISTER_PAIR *Pair = Table; Pair->Register != 0 || Pair->Value != 0; Pair++) {
    SioWriteRegister(Pair->Register, Pair->Value, &gSioChipContext);
  }
}

EFI_STATUS SioDriverInitialize() {
  gSioDeviceTable = gSioBuiltInDeviceTable;
  SioLoadBoardTable();

  EFI_STATUS Status = SioLocateChip();
  if (Status != EFI_SUCCESS) {
    return Status;
  }

  gSioChipContext.RecordSwitch = 1;
  SioEnterConfigMode();
  gSioInitHoldsConfigMode = TRUE;
  const SIO_REGISTER_PAIR *Table = nullptr;
  if (SioPlatformGetRegisterTable(gSioChipContext.ChipIndex, &Table) != EFI_SUCCESS) {
    Table = gSioDefaultRegisterTable;
  }
  SioWriteRegisterTable(Table);
  // The stored settings override the built-in device table before the
  // devices are programmed; without them the table stands as built in.
  if (PcdSioSetupSupport) {
    SioSetupLoadSettings();
  }
  SioApplyDeviceHooks();
  SioConfigureDevices();
  SioPlatformLateConfig(gSioChipContext.ChipIndex, gSioDeviceTable, gSioChipContext.IndexPort);
  gSioInitHoldsConfigMode = FALSE;
  SioExitConfigMode();
  gSioChipContext.RecordSwitch = 0;
  SioStartStandardSio();
  // The SSDT is published at ready-to-boot; without the event (firmware
  // older than UEFI 2.0) it is never published and initialization still
  // succeeds. The event is kept only so that an unload can close it.
  CreateReadyToBootEvent(TPL_NOTIFY, SioReadyToBootHandler, nullptr, &gSioReadyToBootEvent);
  return EFI_SUCCESS;
}
