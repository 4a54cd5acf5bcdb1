// SPDX-License-Identifier: BSD-2-Clause-Patent
// The table through which the host image reaches the emulated platform's
// hardware models. The platform's loader fills gHostHardware in the freshly
// loaded image before it calls the entry point.
#pragma once

#include "uefi/uefi_base.h"

struct HOST_HARDWARE {
  UINT8 (*IoRead8)(UINT16 Port);
  VOID (*IoWrite8)(UINT16 Port, UINT8 Value);
  UINT32 (*IoRead32)(UINT16 Port);
  UINT64 (*TimeStamp)();
  VOID (*Pause)();
  UINT8 (*MmioRead8)(UINTN Address);
  UINT32 (*MmioRead32)(UINTN Address);
  VOID (*MmioWrite8)(UINTN Address, UINT8 Value);
  VOID (*MmioWrite32)(UINTN Address, UINT32 Value);
  VOID (*Cpuid)(UINT32 Leaf, UINT32 Registers[3]);
};

#define HOST_HARDWARE_SYMBOL "gHostHardware"
