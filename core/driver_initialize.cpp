// The initialization sequence: find the chip, then program it inside one
// enter/exit pair with every write recorded for S3 resume.
#include "../platform/platform_support.h"
#include "sio.h"

static VOID SioWriteRegisterTable(const SIO_REGISTER_PAIR *Table) {
  for (const SIO_REGISTER_PAIR *Pair = Table; Pair->Register != 0 || Pair->Value != 0; Pair++) {
    SioWriteRegister(Pair->Register, Pair->Value, &gSioChipContext);
  }
}

EFI_STATUS SioDriverInitialize() {
  gSioDeviceTable = gSioBuiltInDeviceTable;
  gSioBoardTable = (const UINT8 *)GetPcdPointer(PcdSioBoardResourceTable);

  EFI_STATUS Status = SioLocateChip();
  if (Status != EFI_SUCCESS) {
    return Status;
  }

  gSioChipContext.RecordSwitch = 1;
  SioEnterConfigMode();
  const SIO_REGISTER_PAIR *Table = nullptr;
  if (SioPlatformGetRegisterTable(gSioChipContext.ChipIndex, &Table) != EFI_SUCCESS) {
    Table = gSioDefaultRegisterTable;
  }
  SioWriteRegisterTable(Table);
  SioPlatformLateConfig(gSioChipContext.ChipIndex, gSioDeviceTable, gSioChipContext.IndexPort);
  SioExitConfigMode();
  gSioChipContext.RecordSwitch = 0;
  return EFI_SUCCESS;
}
