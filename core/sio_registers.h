// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration registers and keys of the F81216A. Global registers are
// below 0x30; registers from 0x30 up belong to the logical device that
// register 0x07 selects.
#pragma once

#include "../platform/uefi/uefi_base.h"

// Keys written to the index port.
constexpr UINT8 SIO_KEY_ENTER = 0x77;  // twice: enter configuration mode
constexpr UINT8 SIO_KEY_EXIT = 0xAA;   // once: leave configuration mode

// Global registers.
constexpr UINT8 SIO_REG_LDN_SELECT = 0x07;
constexpr UINT8 SIO_REG_CHIP_ID1 = 0x20;
constexpr UINT8 SIO_REG_CHIP_ID2 = 0x21;
// The two global registers that only the default register-init table writes
// (0x25 = 0x01, 0x27 = 0x10). Nothing in this driver's sources says what
// they control, so they are named by that role, not by a meaning.
constexpr UINT8 SIO_REG_INIT_GLOBAL_FIRST = 0x25;
constexpr UINT8 SIO_REG_INIT_GLOBAL_SECOND = 0x27;

// Logical-device registers.
constexpr UINT8 SIO_REG_ACTIVATE = 0x30;
constexpr UINT8 SIO_REG_BASE_HIGH = 0x60;
constexpr UINT8 SIO_REG_BASE_LOW = 0x61;
constexpr UINT8 SIO_REG_IRQ = 0x70;
// Device-specific registers (0xF0 and up), named by what the driver does
// with them in the logical device selected.
//   UART: register 0xF0 chooses the line driver, RS485 while bit 4 is set
//   and RS232 while it is clear.
constexpr UINT8 SIO_REG_UART_LINE_MODE = 0xF0;
constexpr UINT8 SIO_UART_LINE_MODE_RS485 = 0x10;
//   watchdog: bit 3 of register 0xF0 and the whole of register 0xF1, which
//   the watchdog protocol sets as its caller asks. The driver gives them
//   no meaning of its own, so they are named by that role.
constexpr UINT8 SIO_REG_WDT_CALLER_BITS = 0xF0;
constexpr UINT8 SIO_WDT_CALLER_BIT = 0x08;
constexpr UINT8 SIO_REG_WDT_CALLER_BYTE = 0xF1;

constexpr UINT8 SIO_DEVICE_ACTIVE = 0x01;
constexpr UINT8 SIO_DEVICE_INACTIVE = 0x00;
