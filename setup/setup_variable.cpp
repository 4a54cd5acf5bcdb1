// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup variable: found and validated, or created with the form's
// defaults and one record per device-table row it can stand for; then its
// records applied to the device table.
#include "../hii/config_string.h"
#include "../hii/settings.h"
#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "../platform/uefi/uefi_ifr.h"
#include "setup_private.h"

BOOLEAN SioSetupDefaultsNeeded = TRUE;

static BOOLEAN TakesRecord(UINT8 Type) {
  return Type == SIO_TYPE_UART || Type == SIO_TYPE_LPT || Type == SIO_TYPE_SETUP_OTHER || Type == SIO_TYPE_WDT;
}

UINTN SioSetupRecordsInUse(const SIO_SETUP_DATA *Data) {
  return Data->DeviceCount < SIO_SETUP_RECORD_COUNT ? Data->DeviceCount : SIO_SETUP_RECORD_COUNT;
}

// A row in mode 1 names its record; a row in any other mode still takes
// one, left standing for no row. Rows past the last record take none.
VOID SioSetupAssignRecords(SIO_SETUP_DATA *Data) {
  UINT8 Count = 0;
  for (SIO_DEVICE_ENTRY *Row = SioChipRow(gSioDeviceTable); Row != nullptr && Count < SIO_SETUP_RECORD_COUNT;
       Row = SioChipRow(Row + 1)) {
    if (!TakesRecord(Row->Type)) {
      continue;
    }
    if (Row->Mode == SIO_MODE_ENABLED) {
      Data->Records[Count].Type = Row->Type;
      Data->Records[Count].Instance = Row->Instance;
    }
    Count++;
  }
  Data->DeviceCount = Count;
}

__attribute__((noinline)) EFI_STATUS SioSetupReadVariable(SIO_SETUP_DATA *Data, UINTN *Size) {
  return gRuntimeServices->GetVariable((CHAR16 *)SIO_SETUP_VARIABLE_NAME, (EFI_GUID *)&gSioSetupFormSetGuid, nullptr,
                                       Size, Data);
}

__attribute__((noinline)) EFI_STATUS SioSetupStoreVariable(const SIO_SETUP_DATA *Data, UINTN Size) {
  return gRuntimeServices->SetVariable((CHAR16 *)SIO_SETUP_VARIABLE_NAME, (EFI_GUID *)&gSioSetupFormSetGuid,
                                       SIO_SETUP_VARIABLE_ATTRIBUTES, Size, (VOID *)Data);
}

// Three cases:
// - A stored variable of at most 67 bytes is used. One shorter than the
//   layout reads as if zero-filled to its end (the working copy was
//   allocated zero-filled).
// - A missing variable, or one longer than 67 bytes (which GetVariable
//   refuses), is created anew with the form's defaults.
// - Without a configuration header (no pool) the settings engine is not
//   run, since without the header it would act on every variable of the
//   system: a stored variable is then used without validation, and a
//   missing one is not created.
EFI_STATUS SioSetupFindOrCreateVariable(SIO_SETUP_PRIVATE *Private) {
  SIO_SETUP_DATA *Data = &Private->VariableData;
  EFI_STRING Header = ConfigBuildHeader(&gSioSetupFormSetGuid, SIO_SETUP_VARIABLE_NAME, Private->DriverHandle);
  UINTN Size = SIO_SETUP_DATA_SIZE;
  EFI_STATUS Status = SioSetupReadVariable(Data, &Size);
  if (!EFI_ERROR(Status)) {
    SioSetupDefaultsNeeded = FALSE;
    if (Header != nullptr) {
      SettingsValidate(Header);
      PoolFree(Header);
    }
    return Status;
  }
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SioSetupStoreVariable(Data);
  SettingsSetToDefaults(Header, EFI_HII_DEFAULT_CLASS_STANDARD);
  SioSetupAssignRecords(Data);
  Status = SioSetupStoreVariable(Data);
  PoolFree(Header);
  return Status;
}

// A record in Auto mode leaves its row as built in.
VOID SioSetupApplyRecords(const SIO_SETUP_DATA *Data) {
  for (UINTN Index = 0; Index < SioSetupRecordsInUse(Data); Index++) {
    const SIO_SETUP_RECORD *Record = &Data->Records[Index];
    if (Record->Mode == SIO_MODE_AUTO) {
      continue;
    }
    SIO_DEVICE_ENTRY *Row = SioFindChipRow(Record->Type, Record->Instance);
    if (Row != nullptr) {
      Row->Mode = Record->Mode;
      Row->BaseAddress = Record->BaseAddress;
      Row->Irq = Record->Irq;
      if (Row->Mode == SIO_MODE_DISABLED) {
        Row->State = SIO_STATE_SETUP_DISABLED;
      }
    }
  }
}

// The working copy is what was stored, found or created, so it is applied
// as it stands.
EFI_STATUS SioSetupLoadSettings() {
  EFI_STATUS Status = SioSetupInitialize();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SioSetupApplyRecords(&SioSetupPrivate->VariableData);
  return EFI_SUCCESS;
}

VOID SioSetupStoreBoardComTypes(const SIO_SETUP_DATA *Stored, UINTN Size) {
  SioSetupStoreVariable(Stored, Size);
  if (SioSetupPrivate != nullptr) {
    MemCopy(SioSetupPrivate->VariableData.ComType, Stored->ComType, SIO_SETUP_COM_TYPE_COUNT);
  }
}
