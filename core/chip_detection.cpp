// SPDX-License-Identifier: BSD-2-Clause-Patent
// Detection: probe the chip row's preferred port, then every candidate
// port, for the chip's ID bytes; and the walk over the rows of the chip
// that detection found.
#include "sio.h"

// A probe enters configuration mode and reads the ID registers. It never
// writes the exit key: a failed port gets nothing more, and a found chip
// stays in configuration mode for initialization.
static BOOLEAN SioProbePort(const SIO_DEVICE_ENTRY *Row) {
  UINT16 Port = gSioChipContext.IndexPort;
  SioEnterConfigMode();
  SioWriteIndexPort(SIO_REG_CHIP_ID1);
  if (SioIoRead((UINT16)(Port + 1)) != Row->ChipId1) {
    return FALSE;
  }
  if (Row->ChipId2 != 0) {
    SioWriteIndexPort(SIO_REG_CHIP_ID2);
    if (SioIoRead((UINT16)(Port + 1)) != Row->ChipId2) {
      return FALSE;
    }
  }
  return TRUE;
}

// The row's preferred port is probed first (0: the row has none), then
// each candidate port, until one answers.
static UINT16 SioFindPort(const SIO_DEVICE_ENTRY *Row) {
  for (INTN Index = -1; Index < (INTN)gSioCandidatePortCount; Index++) {
    UINT16 Port = Index < 0 ? Row->BaseAddress : gSioCandidatePorts[Index];
    if (Port == 0) {
      continue;
    }
    gSioChipContext.IndexPort = Port;
    if (SioProbePort(Row)) {
      return Port;
    }
  }
  return 0;
}

UINT16 SioDetectChip(SIO_DEVICE_ENTRY *Row) {
  UINT16 Found = SioFindPort(Row);
  if (Found == 0) {
    return 0;
  }
  Row->BaseAddress = Found;
  gSioChipContext.ChipIndex = Row->ChipIndex;
  // Both ID bytes at once: they stand side by side in the row and the context.
  static_assert(__builtin_offsetof(SIO_DEVICE_ENTRY, ChipId2) == __builtin_offsetof(SIO_DEVICE_ENTRY, ChipId1) + 1 &&
                    __builtin_offsetof(SIO_CHIP_CONTEXT, ChipId2) == __builtin_offsetof(SIO_CHIP_CONTEXT, ChipId1) + 1,
                "adjacent ID bytes");
  __builtin_memcpy(&gSioChipContext.ChipId1, &Row->ChipId1, 2);
  return Found;
}

EFI_STATUS SioLocateChip() {
  for (SIO_DEVICE_ENTRY *Row = gSioDeviceTable; !SioIsEndRow(Row); Row++) {
    if (Row->Type == SIO_TYPE_CHIP && SioDetectChip(Row) != 0) {
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

__attribute__((noinline)) SIO_DEVICE_ENTRY *SioChipRow(SIO_DEVICE_ENTRY *Row) {
  for (; Row != nullptr && !SioIsEndRow(Row); Row++) {
    if (Row->ChipIndex == gSioChipContext.ChipIndex) {
      return Row;
    }
  }
  return nullptr;
}

SIO_DEVICE_ENTRY *SioFindChipRow(UINT8 Type, UINT8 Instance) {
  for (SIO_DEVICE_ENTRY *Row = SioChipRow(gSioDeviceTable); Row != nullptr; Row = SioChipRow(Row + 1)) {
    if (Row->Type == Type && Row->Instance == Instance) {
      return Row;
    }
  }
  return nullptr;
}
