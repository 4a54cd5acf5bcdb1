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
constexpr UINT8 SIO_REG_GLOBAL_25 = 0x25;  // written only by the default register table
constexpr UINT8 SIO_REG_GLOBAL_27 = 0x27;  // written only by the default register table

// Logical-device registers.
constexpr UINT8 SIO_REG_ACTIVATE = 0x30;
constexpr UINT8 SIO_REG_BASE_HIGH = 0x60;
constexpr UINT8 SIO_REG_BASE_LOW = 0x61;
constexpr UINT8 SIO_REG_IRQ = 0x70;
constexpr UINT8 SIO_REG_DEVICE_F0 = 0xF0;
//   UART: RS232 (clear) or RS485 (set)
constexpr UINT8 SIO_UART_F0_RS485 = 0x10;
//   watchdog: bit 3, driven raw by the watchdog protocol
constexpr UINT8 SIO_WDT_F0_BIT3 = 0x08;
constexpr UINT8 SIO_REG_DEVICE_F1 = 0xF1;

constexpr UINT8 SIO_DEVICE_ACTIVE = 0x01;
constexpr UINT8 SIO_DEVICE_INACTIVE = 0x00;
