// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test image's byte port access: the chip's index and data ports go to
// the chip model, every other port to the processor's instructions (the
// firmware image's routines, built into this image under other names).
#include "../platform/cpu_io.h"
#include "chip_model.h"

UINT8 CpuIoHardwareRead8(UINT16 Port);
VOID CpuIoHardwareWrite8(UINT16 Port, UINT8 Value);

UINT8 CpuIoRead8(UINT16 Port) { return ChipModelOwnsPort(Port) ? ChipModelRead(Port) : CpuIoHardwareRead8(Port); }

VOID CpuIoWrite8(UINT16 Port, UINT8 Value) {
  if (ChipModelOwnsPort(Port)) {
    ChipModelWrite(Port, Value);
  } else {
    CpuIoHardwareWrite8(Port, Value);
  }
}
