// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board resource table built into the test image, in the platform's
// byte-coded format: one device block for UART 0 with a COM-mode record
// whose selectable flag is 1, so the setup page gets the RS232/RS485
// question for UART 0 and device programming sets the UART's COM type.
//
// The COM-mode record's default COM type is the build define
// SIO_TEST_UART0_COM_TYPE (0 RS232, 1 RS485; 1 when not given): RS485, the
// value that differs from the variable's zero fill, shows in ComType[0],
// in the question's default option and in the chip's register 0xF0.
//
// A board record of another kind for UART 0 goes into the block after the
// COM-mode record (the block runs up to the next device record or the end
// record), and the table's size follows from the array. With the build
// define SIO_TEST_UART0_STANDARD_SIO set to 1, the block also holds a
// standard Super I/O record: UART 0 gets a standard child under q35's LPC
// bridge, PCI 00:1F.0.
#pragma once

#include "../platform/uefi/uefi_base.h"

#if !defined(SIO_TEST_UART0_COM_TYPE)
#define SIO_TEST_UART0_COM_TYPE 1
#endif
#if !defined(SIO_TEST_UART0_STANDARD_SIO)
#define SIO_TEST_UART0_STANDARD_SIO 0
#endif

// The platform's PCD token of the board-table pointer.
constexpr UINTN TEST_BOARD_TABLE_TOKEN = 209;

inline constexpr UINT8 kTestBoardTable[] = {
    0x00, 0x04, 0x01, 0x00,                     // device record: type 0x01 (UART), instance 0
    0x02, 0x04, 0x01, SIO_TEST_UART0_COM_TYPE,  // COM-mode record: selectable, default COM type
#if SIO_TEST_UART0_STANDARD_SIO
    // standard Super I/O record: publish, LPC bridge at bus 0x00, device 0x1F, function 0
    0x10, 0x06, 0x01, 0x00, 0x1F, 0x00,
#endif
    0xFF, 0x02,  // end record
};
