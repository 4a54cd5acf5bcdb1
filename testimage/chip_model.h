// SPDX-License-Identifier: BSD-2-Clause-Patent
// A configuration-register model of the F81216A, compiled into the QEMU
// test image: the port layer hands it every access to the chip's index and
// data ports. It knows what the chip's configuration protocol is, not what
// the driver writes: the enter key 0x77 twice and the exit key 0xAA on the
// index port, the register number on the index port and its value on the
// data port, the global registers below 0x30 and one bank of registers from
// 0x30 up for each logical device that register 0x07 selects. Chip ID
// registers 0x20 and 0x21 read 0x02 and 0x16 and ignore writes; every other
// register reads back what was last written, 0 before that. Outside
// configuration mode the chip does not drive the bus: reads give 0xFF and
// writes other than the keys change nothing.
#pragma once

#include "../platform/uefi/uefi_base.h"

// The pair the model answers on: the device table's preferred port, so the
// first probe finds it.
constexpr UINT16 CHIP_MODEL_INDEX_PORT = 0x4E;
constexpr UINT16 CHIP_MODEL_DATA_PORT = CHIP_MODEL_INDEX_PORT + 1;

// Logical devices with a register bank; a larger number selects none, and
// its registers read 0xFF.
constexpr UINT8 CHIP_MODEL_DEVICE_COUNT = 16;

BOOLEAN ChipModelOwnsPort(UINT16 Port);
UINT8 ChipModelRead(UINT16 Port);
VOID ChipModelWrite(UINT16 Port, UINT8 Value);

// For the test image's report: a register of one logical device (or a
// global one, below 0x30), without any port access, and whether the chip
// was left in configuration mode.
UINT8 ChipModelPeek(UINT8 Device, UINT8 Register);
BOOLEAN ChipModelInConfigMode();
