// SPDX-License-Identifier: BSD-2-Clause-Patent
// The F81216A configuration-register model (chip_model.h).
#include "chip_model.h"

constexpr UINT8 KEY_ENTER = 0x77;
constexpr UINT8 KEY_EXIT = 0xAA;
constexpr UINT8 KEYS_TO_ENTER = 2;

constexpr UINT8 REG_DEVICE_SELECT = 0x07;
constexpr UINT8 REG_ID1 = 0x20;
constexpr UINT8 REG_ID2 = 0x21;
constexpr UINT8 ID1 = 0x02;
constexpr UINT8 ID2 = 0x16;
constexpr UINT8 FIRST_DEVICE_REGISTER = 0x30;
// 0x100 - 0x30 = 0xD0 cells for each device, so register 0xFF lands in the last one, 0xCF.
constexpr UINTN DEVICE_REGISTERS = 0x100 - FIRST_DEVICE_REGISTER;

constexpr UINT8 FLOATING_BUS = 0xFF;

// Zero-initialized: the state of a chip after power-on with the key count
// at 0 (not in configuration mode).
static UINT8 mKeysSeen;
static UINT8 mIndex;
static UINT8 mDevice;
static UINT8 mGlobal[FIRST_DEVICE_REGISTER];
static UINT8 mDevices[CHIP_MODEL_DEVICE_COUNT][DEVICE_REGISTERS];

BOOLEAN ChipModelInConfigMode() { return mKeysSeen == KEYS_TO_ENTER; }

BOOLEAN ChipModelOwnsPort(UINT16 Port) { return Port == CHIP_MODEL_INDEX_PORT || Port == CHIP_MODEL_DATA_PORT; }

// Maps a register to its storage. Device is ignored below 0x30; from there up, a device number of
// 16 or more gives null, which callers must check.
static UINT8 *RegisterCell(UINT8 Device, UINT8 Register) {
  if (Register < FIRST_DEVICE_REGISTER) {
    return &mGlobal[Register];
  }
  if (Device >= CHIP_MODEL_DEVICE_COUNT) {
    return nullptr;
  }
  return &mDevices[Device][Register - FIRST_DEVICE_REGISTER];
}

UINT8 ChipModelPeek(UINT8 Device, UINT8 Register) {
  if (Register == REG_ID1) {
    return ID1;
  }
  if (Register == REG_ID2) {
    return ID2;
  }
  // The selection lives in mDevice, not in mGlobal, so it is answered before the cell lookup.
  if (Register == REG_DEVICE_SELECT) {
    return mDevice;
  }
  UINT8 *Cell = RegisterCell(Device, Register);
  return Cell == nullptr ? FLOATING_BUS : *Cell;
}

UINT8 ChipModelRead(UINT16 Port) {
  if (!ChipModelInConfigMode()) {
    return FLOATING_BUS;
  }
  return Port == CHIP_MODEL_INDEX_PORT ? mIndex : ChipModelPeek(mDevice, mIndex);
}

VOID ChipModelWrite(UINT16 Port, UINT8 Value) {
  if (Port == CHIP_MODEL_INDEX_PORT) {
    if (ChipModelInConfigMode()) {
      if (Value == KEY_EXIT) {
        mKeysSeen = 0;
      } else {
        mIndex = Value;
      }
    } else {
      // The keys must follow each other on the index port: 0x77, 0x12, 0x77 leaves the count at 1.
      // Data port accesses in between do not reset it.
      mKeysSeen = Value == KEY_ENTER ? (UINT8)(mKeysSeen + 1) : 0;
    }
    return;
  }
  // Exit clears only the key count, so the index, selected device and register values are still
  // there on the next entry.
  if (!ChipModelInConfigMode() || mIndex == REG_ID1 || mIndex == REG_ID2) {
    return;
  }
  if (mIndex == REG_DEVICE_SELECT) {
    mDevice = Value;
    return;
  }
  UINT8 *Cell = RegisterCell(mDevice, mIndex);
  if (Cell != nullptr) {
    *Cell = Value;
  }
}
