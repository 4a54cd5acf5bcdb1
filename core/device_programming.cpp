// The hook pass and the board pass. Both run with the chip already in
// configuration mode and the record switch on, so every register write they
// make is replayed on S3 resume; the reads of register 0xF0 are not.
#include "device_programming.h"

#include "../devices/protocol_install.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "../setup/setup_variable.h"
#include "board_table.h"

const SIO_DEVICE_HOOK gSioDeviceHookTable[] = {
    {SIO_TYPE_UART, 0, 0, SioInstallSerialProtocol},
    {SIO_TYPE_WDT, 0, 8, SioInstallWatchdogProtocol},
    {SIO_HOOK_END, 0, 0, nullptr},
};

// The first row of the detected chip with this type and instance; a second
// row of the same type and instance is never reached.
static SIO_DEVICE_ENTRY *FindDeviceRow(UINT8 Type, UINT8 Instance) {
  for (SIO_DEVICE_ENTRY *Row = gSioDeviceTable; !SioIsEndRow(Row); Row++) {
    if (Row->ChipIndex == gSioChipContext.ChipIndex && Row->Type == Type && Row->Instance == Instance) {
      return Row;
    }
  }
  return nullptr;
}

VOID SioApplyDeviceHooks() {
  for (const SIO_DEVICE_HOOK *Hook = gSioDeviceHookTable; Hook->Type != SIO_HOOK_END; Hook++) {
    SIO_DEVICE_ENTRY *Row = FindDeviceRow(Hook->Type, Hook->Instance);
    if (Row == nullptr) {
      continue;
    }
    Row->Ldn = Hook->Ldn;
    // A device the setup variable disabled still gets its protocol.
    if ((Row->Mode != SIO_MODE_DISABLED || Row->State == SIO_STATE_SETUP_DISABLED) && Hook->Install != nullptr) {
      Hook->Install(Row);
    }
    // The mode is read again: the install routine may have changed it.
    if (Row->Mode == SIO_MODE_DISABLED) {
      SioWriteRegister(SIO_REG_LDN_SELECT, Hook->Ldn, &gSioChipContext);
      SioWriteRegister(SIO_REG_ACTIVATE, SIO_DEVICE_INACTIVE, &gSioChipContext);
    }
  }
}

VOID SioApplyComMode(const UINT8 *Header, SIO_DEVICE_ENTRY *Row, UINT8 *Buffer) {
  UINT8 Instance = Header[BOARD_DEVICE_INSTANCE];
  // The variable has COM types for instances 0 to 5 only; a UART beyond
  // them takes the board's default and stores nothing.
  UINT8 *Stored = nullptr;
  if (Buffer != nullptr && Instance < SIO_SETUP_COM_TYPE_COUNT) {
    Stored = Buffer + SIO_SETUP_COM_TYPE_OFFSET + Instance;
  }
  for (const UINT8 *Record = SioNextBlockRecordOf(Header, BOARD_RECORD_COM_MODE, BOARD_COM_MODE_SIZE);
       Record != nullptr; Record = SioNextBlockRecordOf(Record, BOARD_RECORD_COM_MODE, BOARD_COM_MODE_SIZE)) {
    if (Record[BOARD_COM_MODE_FLAG] != BOARD_COM_MODE_APPLIED) {
      continue;
    }
    SioWriteRegister(SIO_REG_LDN_SELECT, Row->Ldn, &gSioChipContext);
    UINT8 Value = (UINT8)(SioReadRegister(SIO_REG_DEVICE_F0, &gSioChipContext) & ~SIO_UART_F0_RS485);
    UINT8 ComType = Record[BOARD_COM_MODE_DEFAULT];
    if (SioSetupDefaultsNeeded) {
      if (Stored != nullptr) {
        *Stored = ComType;  // the board's default becomes the stored setting
      }
    } else if (Stored != nullptr) {
      ComType = *Stored;  // the user's stored choice
    }
    if (ComType == BOARD_COM_TYPE_RS485) {
      Value |= SIO_UART_F0_RS485;
    }
    SioWriteRegister(SIO_REG_DEVICE_F0, Value, &gSioChipContext);
  }
}

// Without a buffer (setup page not built in, or no pool for it) the
// variable is neither read nor written and the board's defaults apply.
VOID SioConfigureDevices() {
  UINTN Size = SIO_SETUP_DATA_SIZE;
  UINT8 *Buffer = nullptr;
  if (PcdSioSetupSupport) {
    Buffer = (UINT8 *)PoolAllocateZero(SIO_SETUP_DATA_SIZE);
    if (Buffer != nullptr) {
      gRuntimeServices->GetVariable((CHAR16 *)SIO_SETUP_VARIABLE_NAME, (EFI_GUID *)&gSioSetupFormSetGuid, nullptr,
                                    &Size, Buffer);
      // A stored variable longer than the buffer leaves its own size here;
      // the write-back must never read past the 67 bytes.
      if (Size > SIO_SETUP_DATA_SIZE) {
        Size = SIO_SETUP_DATA_SIZE;
      }
    }
  }
  // Of the device types with a board block (UART, LPT, SIO_TYPE_OTHER_13),
  // only a UART has anything board-specific to program: its COM mode.
  for (SIO_DEVICE_ENTRY *Row = gSioDeviceTable; !SioIsEndRow(Row); Row++) {
    if (Row->ChipIndex != gSioChipContext.ChipIndex || Row->Mode != SIO_MODE_ENABLED || Row->Type != SIO_TYPE_UART) {
      continue;
    }
    const UINT8 *Header = SioBoardDevice(Row->Type, Row->Instance);
    if (Header != nullptr) {
      SioApplyComMode(Header, Row, Buffer);
    }
  }
  if (Buffer != nullptr) {
    if (SioSetupDefaultsNeeded) {
      gRuntimeServices->SetVariable((CHAR16 *)SIO_SETUP_VARIABLE_NAME, (EFI_GUID *)&gSioSetupFormSetGuid,
                                    SIO_SETUP_VARIABLE_ATTRIBUTES, Size, Buffer);
      // The browser's working copy must show, and submit, what was stored.
      SioSetupKeepComTypes(Buffer);
    }
    PoolFree(Buffer);
  }
}
