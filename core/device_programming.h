// Programming of the logical devices inside initialization's configuration
// mode: the hook pass (logical device numbers, the device protocols, devices
// in mode 0 switched off) and the board pass (RS232/RS485 per UART from the
// board resource table or the setup variable).
#pragma once

#include "../devices/sio_protocols.h"
#include "sio.h"

struct SIO_DEVICE_HOOK {
  UINT8 Type;  // SIO_HOOK_END ends the table
  UINT8 Instance;
  UINT8 Ldn;
  EFI_STATUS (*Install)(SIO_DEVICE_ENTRY *Row);  // may be null
};
constexpr UINT8 SIO_HOOK_END = 0xFF;

extern const SIO_DEVICE_HOOK gSioDeviceHookTable[];

// TRUE while initialization holds the chip in configuration mode with
// recording on, between its enter and exit keys. Protocol operations called
// then (by a consumer notified of a protocol's arrival) leave the keys and
// the record switch to initialization.
extern BOOLEAN gSioInitHoldsConfigMode;

VOID SioApplyDeviceHooks();
VOID SioConfigureDevices();
// Header: the UART's device record; Buffer: the 67-byte setup-variable
// image, or null, in which case the board's defaults apply.
VOID SioApplyComMode(const UINT8 *Header, SIO_DEVICE_ENTRY *Row, UINT8 *Buffer);

// The enter and exit brackets of the protocol operations: the keys are
// written unless initialization holds configuration mode.
VOID SioDeviceEnterConfigMode();
VOID SioDeviceExitConfigMode();

// The device protocols' driver side.
EFI_STATUS SioInstallSerialProtocol(SIO_DEVICE_ENTRY *Row);
EFI_STATUS SioInstallWatchdogProtocol(SIO_DEVICE_ENTRY *Row);
EFI_STATUS SioFillResourceInfo(SIO_DEVICE_ENTRY *Row, SIO_RESOURCE_INFO *Info);
// Withdraw what the install routines installed; EFI_SUCCESS when nothing
// was installed.
EFI_STATUS SioUninstallSerialProtocol();
EFI_STATUS SioUninstallWatchdogProtocol();
