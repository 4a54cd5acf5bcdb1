// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board hooks of a board without its own: no register table of its own
// and no late programming.
#include "sio.h"

static const SIO_REGISTER_PAIR mEmptyRegisterTable[] = {{0x00, 0x00}};

EFI_STATUS SioPlatformGetRegisterTable(UINT8 ChipIndex, const SIO_REGISTER_PAIR **Table) {
  (void)ChipIndex;
  *Table = mEmptyRegisterTable;
  return EFI_UNSUPPORTED;
}

EFI_STATUS SioPlatformLateConfig(UINT8 ChipIndex, SIO_DEVICE_ENTRY *DeviceTable, UINT16 IndexPort) {
  (void)ChipIndex;
  (void)DeviceTable;
  (void)IndexPort;
  return EFI_UNSUPPORTED;
}
