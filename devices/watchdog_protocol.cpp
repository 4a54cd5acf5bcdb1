// SPDX-License-Identifier: BSD-2-Clause-Patent
// The watchdog protocol: raw register access to the watchdog's logical
// device. Each operation is one enter, select, change, exit sequence; none
// touches the record switch, so after initialization nothing is recorded.
#include "../core/sio.h"
#include "../platform/firmware_services.h"
#include "../platform/uefi/uefi_sio.h"
#include "protocol_install.h"
#include "sio_protocols.h"

static UINT8 mWatchdogLdn = 0;
static EFI_HANDLE mWatchdogHandle = nullptr;

// One command to the watchdog's logical device, unrecorded after
// initialization.
static EFI_STATUS ModifyWatchdog(UINT8 Register, UINT8 AndMask, UINT8 OrMask) {
  const EFI_SIO_REGISTER_MODIFY Command = {Register, AndMask, OrMask};
  SioDeviceWrites(mWatchdogLdn, &Command, 1, nullptr);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI WatchdogSetActivation(UINT8 Value) { return ModifyWatchdog(SIO_REG_ACTIVATE, 0, Value); }

// Read-modify-write: every bit but bit 3 is kept.
static EFI_STATUS EFIAPI WatchdogSetF0Bit3(UINT8 Set) {
  return ModifyWatchdog(SIO_REG_WDT_CALLER_BITS, (UINT8)~SIO_WDT_CALLER_BIT, Set != 0 ? SIO_WDT_CALLER_BIT : 0);
}

static EFI_STATUS EFIAPI WatchdogWriteF1(UINT16 Value) {
  return ModifyWatchdog(SIO_REG_WDT_CALLER_BYTE, 0, (UINT8)Value);
}

// No logical device is selected: a device register reaches whichever
// device register 0x07 last selected.
static EFI_STATUS EFIAPI WatchdogWriteRegister(UINT8 Register, UINT8 Value) {
  SioDeviceEnterConfigMode();
  SioWriteRegister(Register, Value, &gSioChipContext);
  SioDeviceExitConfigMode();
  return EFI_SUCCESS;
}

// Nothing in the system gives the watchdog a context of its own.
static EFI_STATUS EFIAPI WatchdogGetContext(VOID **Context) {
  *Context = nullptr;
  return EFI_SUCCESS;
}

static SIO_WATCHDOG_PROTOCOL mWatchdogProtocol = {
    WatchdogSetActivation, WatchdogSetF0Bit3, WatchdogWriteF1, WatchdogWriteRegister, WatchdogGetContext,
};

EFI_STATUS SioInstallWatchdogProtocol(SIO_DEVICE_ENTRY *Row) {
  mWatchdogLdn = Row->Ldn;
  return InstallOnNewHandle(&mWatchdogHandle, &gSioWatchdogProtocolGuid, &mWatchdogProtocol);
}

EFI_STATUS SioUninstallWatchdogProtocol() {
  return UninstallFromHandle(&mWatchdogHandle, &gSioWatchdogProtocolGuid, &mWatchdogProtocol);
}
