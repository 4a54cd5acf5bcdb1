// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two protocols the driver offers other firmware drivers: the serial
// port device protocol for the chip's first UART and the watchdog protocol.
// Both are plain tables of operations without a revision field; the
// operations take no pointer to the protocol instance.
#pragma once

#include "../platform/uefi/uefi_base.h"

inline constexpr EFI_GUID gSioSerialDeviceProtocolGuid = {
    0x46EE8A89, 0xC3AB, 0x4B35, {0xAE, 0xC1, 0x49, 0x18, 0xE5, 0x6B, 0x09, 0x1C}};
inline constexpr EFI_GUID gSioWatchdogProtocolGuid = {
    0x43F87B04, 0xD9C1, 0x4EE8, {0x96, 0x8F, 0x71, 0x57, 0xBB, 0xB5, 0x23, 0x98}};

// The UART's resources as handed to consumers: base I/O address
// (little-endian), IRQ, and the device-table row's state at install time
// (0, or 0xFF when the setup variable disabled the port).
struct SIO_RESOURCE_INFO {
  UINT16 BaseAddress;
  UINT8 Irq;
  UINT8 State;
};
static_assert(sizeof(SIO_RESOURCE_INFO) == 4, "resource record layout");
static_assert(__builtin_offsetof(SIO_RESOURCE_INFO, Irq) == 2, "resource record layout");

// GetResourceInfo and ReadResources hand out the driver's one record: the
// consumer may read it but does not own it.
struct SIO_SERIAL_DEVICE_PROTOCOL {
  // Always EFI_UNSUPPORTED; its arguments are not looked at.
  EFI_STATUS(EFIAPI *Unsupported)(...);
  // The record as filled at install time, and the UART's instance.
  EFI_STATUS(EFIAPI *GetResourceInfo)(SIO_RESOURCE_INFO **Info, UINT32 *Instance);
  // Programs base address and IRQ (State is not read); recorded for S3.
  EFI_STATUS(EFIAPI *SetResources)(SIO_RESOURCE_INFO *Resources);
  // Activates the UART when Enable is not 0; recorded for S3.
  EFI_STATUS(EFIAPI *SetEnable)(UINT8 Enable);
  // Refreshes the record's base address and IRQ from the chip.
  EFI_STATUS(EFIAPI *ReadResources)(SIO_RESOURCE_INFO **Info);
};

// Raw register access to the watchdog's logical device. Changes made after
// initialization are not recorded for S3.
struct SIO_WATCHDOG_PROTOCOL {
  // Register 0x30 of the watchdog = Value, unchanged.
  EFI_STATUS(EFIAPI *SetActivation)(UINT8 Value);
  // Bit 3 of register 0xF0 set (Set not 0) or cleared; other bits kept.
  EFI_STATUS(EFIAPI *SetF0Bit3)(UINT8 Set);
  // Register 0xF1 = low byte of Value.
  EFI_STATUS(EFIAPI *WriteF1)(UINT16 Value);
  // Any configuration register, without selecting a logical device.
  EFI_STATUS(EFIAPI *WriteRegister)(UINT8 Register, UINT8 Value);
  // No watchdog context exists: always hands out a null pointer.
  EFI_STATUS(EFIAPI *GetContext)(VOID **Context);
};
