// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chip layer's shared types and operations: the chip context, the
// device table, the register-init pairs, register access, detection and the
// board hooks.
#pragma once

#include "../platform/uefi/uefi_protocols.h"
#include "build_config.h"
#include "sio_registers.h"

// Device type codes.
constexpr UINT8 SIO_TYPE_UART = 0x01;
constexpr UINT8 SIO_TYPE_LPT = 0x03;
constexpr UINT8 SIO_TYPE_SETUP_OTHER = 0x07;  // known only to the setup variable
constexpr UINT8 SIO_TYPE_WDT = 0x12;
constexpr UINT8 SIO_TYPE_BOARD_OTHER = 0x13;  // known only to the board pass: a board block, nothing to program
constexpr UINT8 SIO_TYPE_CHIP = 0x7F;

// Device modes.
constexpr UINT8 SIO_MODE_DISABLED = 0;
constexpr UINT8 SIO_MODE_ENABLED = 1;
constexpr UINT8 SIO_MODE_AUTO = 2;

// A UART's COM type, as the board table's COM-mode records give its default
// and the setup variable stores the user's choice: register 0xF0's RS485
// bit is set for RS485 only, any other value is RS232.
constexpr UINT8 SIO_COM_TYPE_RS232 = 0;
constexpr UINT8 SIO_COM_TYPE_RS485 = 1;

// The resources a UART may be given, as the setup page offers them and a
// standard Super I/O child lists them (each base with each IRQ): the
// conventional ports of COM1 to COM4, in that order, and IRQs 3 and 4.
inline constexpr UINT16 gSioUartBaseChoices[] = {0x03F8, 0x02F8, 0x03E8, 0x02E8};
inline constexpr UINT8 gSioUartIrqChoices[] = {3, 4};

// Device state: the setup variable disabled the device.
constexpr UINT8 SIO_STATE_SETUP_DISABLED = 0xFF;

struct SIO_CHIP_CONTEXT {
  UINT8 ChipIndex;
  UINT8 ChipId1;
  UINT8 ChipId2;
  UINT16 IndexPort;
  UINT8 RecordSwitch;  // configuration writes go into the S3 boot script only while 1
};

struct SIO_DEVICE_ENTRY {
  UINT8 ChipId1;
  UINT8 ChipId2;  // 0: register 0x21 is not compared
  UINT8 ChipIndex;
  UINT8 Type;
  UINT8 Instance;
  UINT8 Mode;
  UINT16 BaseAddress;  // chip row: the preferred configuration index port
  UINT8 Reserved;
  UINT8 Ldn;
  UINT8 Irq;
  UINT8 State;
};
// The setup variable's records reuse this byte layout.
static_assert(sizeof(SIO_DEVICE_ENTRY) == 12, "device row layout");
static_assert(__builtin_offsetof(SIO_DEVICE_ENTRY, BaseAddress) == 6, "device row layout");
static_assert(__builtin_offsetof(SIO_DEVICE_ENTRY, Irq) == 10, "device row layout");

struct SIO_REGISTER_PAIR {
  UINT8 Register;
  UINT8 Value;
};

// Driver-wide state.
extern SIO_CHIP_CONTEXT gSioChipContext;
extern SIO_DEVICE_ENTRY *gSioDeviceTable;
extern const UINT8 *gSioBoardTable;

// The built-in data.
extern SIO_DEVICE_ENTRY gSioBuiltInDeviceTable[];
extern const SIO_REGISTER_PAIR gSioDefaultRegisterTable[];
extern const UINT16 gSioCandidatePorts[];
extern const UINT16 gSioCandidatePortCount;

inline BOOLEAN SioIsEndRow(const SIO_DEVICE_ENTRY *Row) { return Row->ChipId1 == 0 && Row->ChipId2 == 0; }

// Register access.
VOID SioIoWrite(UINT16 Port, UINT8 Value, UINT8 Record);
UINT8 SioIoRead(UINT16 Port);
// A write to gSioChipContext's index port, recorded while its record
// switch is 1: the keys and the index writes of detection.
VOID SioWriteIndexPort(UINT8 Value);
VOID SioWriteRegister(UINT8 Register, UINT8 Value, SIO_CHIP_CONTEXT *Context);
UINT8 SioReadRegister(UINT8 Register, SIO_CHIP_CONTEXT *Context);
VOID SioEnterConfigMode();
VOID SioExitConfigMode();

// TRUE while initialization holds the chip in configuration mode with
// recording on, between its enter and exit keys. Protocol operations called
// then (by a consumer notified of a protocol's arrival) leave the keys and
// the record switch to initialization.
extern BOOLEAN gSioInitHoldsConfigMode;
// The enter and exit brackets of the protocol operations: the keys are
// written unless initialization holds configuration mode.
VOID SioDeviceEnterConfigMode();
VOID SioDeviceExitConfigMode();

struct EFI_SIO_REGISTER_MODIFY;
// A protocol operation's writes to logical device Ldn, in this order: enter
// configuration mode (SioDeviceEnterConfigMode), select Ldn, run each
// command (a read-modify-write when its AND mask keeps any bit), leave
// configuration mode. They go into the S3 boot script only if the record
// switch is on. When Row is not null, the base address and IRQ values the
// commands write are copied into Row too, so the device table keeps
// describing what the chip decodes.
VOID SioDeviceWrites(UINT8 Ldn, const EFI_SIO_REGISTER_MODIFY *Commands, UINTN Count, SIO_DEVICE_ENTRY *Row);
// The same writes, always recorded for S3: the record switch is turned on
// for them. Afterwards it is turned off again, except while initialization
// holds configuration mode: then it goes back to its value before, so the
// rest of initialization stays recorded.
VOID SioRecordedDeviceWrites(UINT8 Ldn, const EFI_SIO_REGISTER_MODIFY *Commands, UINTN Count, SIO_DEVICE_ENTRY *Row);

// Detection. On success the context holds the matched chip row's index
// port, chip index and ID bytes (a ChipId2 of 0: register 0x21 was not
// compared, and its value is not known).
EFI_STATUS SioLocateChip();
UINT16 SioDetectChip(SIO_DEVICE_ENTRY *Row);

// The detected chip's rows, its own chip row among them: every pass after
// detection walks the device table through these two, so that a table
// describing several chips gives each pass the same rows.
//   The first row at or after Row whose ChipIndex is the context's; null at
//   the end row, or when Row is null (no table). A walk: Row = SioChipRow(gSioDeviceTable), then
//   Row = SioChipRow(Row + 1) until null.
SIO_DEVICE_ENTRY *SioChipRow(SIO_DEVICE_ENTRY *Row);
//   The first such row of Type and Instance, or null. A second row of the
//   same type and instance is never found.
SIO_DEVICE_ENTRY *SioFindChipRow(UINT8 Type, UINT8 Instance);

// Board hooks: a board's firmware replaces core/board_hooks.cpp.
EFI_STATUS SioPlatformGetRegisterTable(UINT8 ChipIndex, const SIO_REGISTER_PAIR **Table);
EFI_STATUS SioPlatformLateConfig(UINT8 ChipIndex, SIO_DEVICE_ENTRY *DeviceTable, UINT16 IndexPort);
