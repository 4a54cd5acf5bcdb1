// SPDX-License-Identifier: BSD-2-Clause-Patent
// Programming of the logical devices inside initialization's configuration
// mode: the hook pass (logical device numbers, the device protocols, devices
// in mode 0 switched off) and the board pass (RS232/RS485 per UART from the
// board resource table or the setup variable).
#pragma once

#include "sio.h"

struct SIO_SETUP_DATA;

struct SIO_DEVICE_HOOK {
  UINT8 Type;  // SIO_HOOK_END ends the table
  UINT8 Instance;
  UINT8 Ldn;
  EFI_STATUS (*Install)(SIO_DEVICE_ENTRY *Row);  // may be null
};
constexpr UINT8 SIO_HOOK_END = 0xFF;

extern const SIO_DEVICE_HOOK gSioDeviceHookTable[];

VOID SioApplyDeviceHooks();
VOID SioConfigureDevices();
// Header: the UART's device record; Stored: the setup variable as read, or
// null, in which case the board's defaults apply.
VOID SioApplyComMode(const UINT8 *Header, SIO_DEVICE_ENTRY *Row, SIO_SETUP_DATA *Stored);
