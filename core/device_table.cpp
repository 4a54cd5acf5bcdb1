// SPDX-License-Identifier: BSD-2-Clause-Patent
// The built-in chip context, device table, default register-init table and
// candidate configuration ports.
#include "sio.h"

SIO_CHIP_CONTEXT gSioChipContext = {
    .ChipIndex = 0, .ChipId1 = 0x02, .ChipId2 = 0x16, .IndexPort = 0x004E, .RecordSwitch = 0};

SIO_DEVICE_ENTRY *gSioDeviceTable = nullptr;
const UINT8 *gSioBoardTable = nullptr;

// Rows 0 and 1 are both UART instance 0: searches by type and instance stop
// at row 0, so row 1 keeps LDN 1 and mode 0 and is seen only by the passes
// that walk the whole table.
SIO_DEVICE_ENTRY gSioBuiltInDeviceTable[] = {
    {0x02, 0x16, 0, SIO_TYPE_UART, 0, SIO_MODE_ENABLED, 0x03E8, 0, 0, 4, 0},
    {0x02, 0x16, 0, SIO_TYPE_UART, 0, SIO_MODE_DISABLED, 0x0000, 0, 1, 0, 0},
    {0x02, 0x16, 0, SIO_TYPE_WDT, 0, SIO_MODE_DISABLED, 0x0000, 0, 0, 0, 0},
    {0x02, 0x16, 0, SIO_TYPE_CHIP, 0, SIO_MODE_DISABLED, 0x004E, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0x0000, 0, 0, 0, 0},
};

// Logical device 0 gets IRQ 3 here while its device-table row says 4; the
// two are deliberately left as they are.
const SIO_REGISTER_PAIR gSioDefaultRegisterTable[] = {
    {SIO_REG_LDN_SELECT, 0x00},
    {SIO_REG_INIT_GLOBAL_FIRST, 0x01},
    {SIO_REG_INIT_GLOBAL_SECOND, 0x10},
    {SIO_REG_ACTIVATE, SIO_DEVICE_ACTIVE},
    {SIO_REG_BASE_HIGH, 0x03},
    {SIO_REG_BASE_LOW, 0xE8},
    {SIO_REG_IRQ, 0x03},
    {SIO_REG_LDN_SELECT, 0x01},
    {SIO_REG_ACTIVATE, SIO_DEVICE_INACTIVE},
    {SIO_REG_BASE_HIGH, 0x00},
    {SIO_REG_BASE_LOW, 0x00},
    {SIO_REG_IRQ, 0x00},
    {0x00, 0x00},
};

const UINT16 gSioCandidatePorts[] = {0x2E, 0x4E, 0x162E, 0x164E};
const UINT16 gSioCandidatePortCount = sizeof(gSioCandidatePorts) / sizeof(gSioCandidatePorts[0]);
