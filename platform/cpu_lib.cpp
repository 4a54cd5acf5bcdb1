// SPDX-License-Identifier: BSD-2-Clause-Patent
// Processor primitives built on the port and processor layer.
#include "base_lib.h"
#include "cpu_io.h"

VOID CpuSpinHint() { CpuPause(); }

UINT64 CpuReadTimeStamp() { return CpuTimeStamp(); }

VOID CpuHaltForever() {
  volatile UINT8 Never = 0;
  for (;;) {
    if (Never != 0) {
      break;
    }
  }
  __builtin_unreachable();
}
