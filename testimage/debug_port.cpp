// SPDX-License-Identifier: BSD-2-Clause-Patent
// The report on QEMU's debug console (debug_port.h). The bytes go out
// through the processor's own port instruction: the test image's byte port
// layer sends only the chip's ports to the chip model.
#include "debug_port.h"

VOID CpuIoHardwareWrite8(UINT16 Port, UINT8 Value);

static VOID Put(char Char) { CpuIoHardwareWrite8(DEBUG_PORT, (UINT8)Char); }

VOID DebugPortText(const char *Text) {
  for (; *Text != 0; Text++) {
    Put(*Text);
  }
}

VOID DebugPortLine(const TEST_LINE *Line) {
  for (UINTN Index = 0; Index < Line->Length; Index++) {
    Put((char)Line->Text[Index]);
  }
  Put('\n');
}

VOID DebugPortHex(const UINT8 *Bytes, UINTN Size) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (UINTN Index = 0; Index < Size; Index++) {
    Put(kDigits[Bytes[Index] >> 4]);
    Put(kDigits[Bytes[Index] & 0xF]);
  }
}
