// SPDX-License-Identifier: BSD-2-Clause-Patent
// The hook pass and the board pass. Both run with the chip already in
// configuration mode and the record switch on, so every register write they
// make is replayed on S3 resume; the reads of register 0xF0 are not.
#include "device_programming.h"

#include "../devices/protocol_install.h"
#include "../platform/platform_support.h"
#include "../setup/setup_variable.h"
#include "board_table.h"

const SIO_DEVICE_HOOK gSioDeviceHookTable[] = {
    {SIO_TYPE_UART, 0, 0, SioInstallSerialProtocol},
    {SIO_TYPE_WDT, 0, 8, SioInstallWatchdogProtocol},
    {SIO_HOOK_END, 0, 0, nullptr},
};

VOID SioApplyDeviceHooks() {
  for (const SIO_DEVICE_HOOK *Hook = gSioDeviceHookTable; Hook->Type != SIO_HOOK_END; Hook++) {
    SIO_DEVICE_ENTRY *Row = SioFindChipRow(Hook->Type, Hook->Instance);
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

VOID SioApplyComMode(const UINT8 *Header, SIO_DEVICE_ENTRY *Row, SIO_SETUP_DATA *Stored) {
  // The variable has COM types for instances 0 to 5 only; a UART beyond
  // them takes the board's default and stores nothing.
  UINT8 *StoredType = Stored == nullptr ? nullptr : Stored->ComTypeOf(Header[BOARD_DEVICE_INSTANCE]);
  for (const UINT8 *Record = SioNextBlockRecordOf(Header, BOARD_RECORD_COM_MODE, BOARD_COM_MODE_SIZE);
       Record != nullptr; Record = SioNextBlockRecordOf(Record, BOARD_RECORD_COM_MODE, BOARD_COM_MODE_SIZE)) {
    if (Record[BOARD_COM_MODE_FLAG] != BOARD_COM_MODE_SELECTABLE) {
      continue;
    }
    SioWriteRegister(SIO_REG_LDN_SELECT, Row->Ldn, &gSioChipContext);
    UINT8 Value = (UINT8)(SioReadRegister(SIO_REG_UART_LINE_MODE, &gSioChipContext) & ~SIO_UART_LINE_MODE_RS485);
    UINT8 ComType = Record[BOARD_COM_MODE_DEFAULT];
    if (SioSetupDefaultsNeeded) {
      if (StoredType != nullptr) {
        *StoredType = ComType;  // the board's default becomes the stored setting
      }
    } else if (StoredType != nullptr) {
      ComType = *StoredType;  // the user's stored choice
    }
    if (ComType == SIO_COM_TYPE_RS485) {
      Value |= SIO_UART_LINE_MODE_RS485;
    }
    SioWriteRegister(SIO_REG_UART_LINE_MODE, Value, &gSioChipContext);
  }
}

// Without a buffer (setup page not built in, or no pool for it) the
// variable is neither read nor written and the board's defaults apply.
VOID SioConfigureDevices() {
  UINTN Size = SIO_SETUP_DATA_SIZE;
  SIO_SETUP_DATA *Stored = nullptr;
  if (PcdSioSetupSupport) {
    Stored = (SIO_SETUP_DATA *)PoolAllocateZero(sizeof(SIO_SETUP_DATA));
    if (Stored != nullptr) {
      SioSetupReadVariable(Stored, &Size);
      // A stored variable longer than the buffer leaves its own size here;
      // the write-back must never read past the 67 bytes.
      if (Size > SIO_SETUP_DATA_SIZE) {
        Size = SIO_SETUP_DATA_SIZE;
      }
    }
  }
  // Of the device types with a board block (UART, LPT and
  // SIO_TYPE_BOARD_OTHER), only a UART has anything board-specific to
  // program: its COM mode.
  for (SIO_DEVICE_ENTRY *Row = SioChipRow(gSioDeviceTable); Row != nullptr; Row = SioChipRow(Row + 1)) {
    if (Row->Mode != SIO_MODE_ENABLED || Row->Type != SIO_TYPE_UART) {
      continue;
    }
    const UINT8 *Header = SioBoardDevice(Row->Type, Row->Instance);
    if (Header != nullptr) {
      SioApplyComMode(Header, Row, Stored);
    }
  }
  if (Stored != nullptr) {
    if (SioSetupDefaultsNeeded) {
      SioSetupStoreBoardComTypes(Stored, Size);
    }
    PoolFree(Stored);
  }
}
