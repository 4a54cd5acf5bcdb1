// The single path to the chip's configuration ports: keys, register writes
// and reads, and the key bracket of the protocol operations. While the
// record switch is 1, every port write is also recorded in the S3 boot
// script so that resume replays the same bytes.
#include "../platform/boot_script.h"
#include "../platform/cpu_io.h"
#include "sio.h"

VOID SioIoWrite(UINT16 Port, UINT8 Value, UINT8 Record) {
  CpuIoWrite8(Port, Value);
  if (Record == 1) {
    BootScriptIoWrite(BOOT_SCRIPT_WIDTH_UINT8, Port, 1, &Value);
  }
}

UINT8 SioIoRead(UINT16 Port) { return CpuIoRead8(Port); }

VOID SioWriteRegister(UINT8 Register, UINT8 Value, SIO_CHIP_CONTEXT *Context) {
  SioIoWrite(Context->IndexPort, Register, Context->RecordSwitch);
  SioIoWrite((UINT16)(Context->IndexPort + 1), Value, Context->RecordSwitch);
}

// The index write of a read is never recorded: resume replays writes only.
UINT8 SioReadRegister(UINT8 Register, SIO_CHIP_CONTEXT *Context) {
  CpuIoWrite8(Context->IndexPort, Register);
  return SioIoRead((UINT16)(Context->IndexPort + 1));
}

VOID SioEnterConfigMode() {
  SioIoWrite(gSioChipContext.IndexPort, SIO_KEY_ENTER, gSioChipContext.RecordSwitch);
  SioIoWrite(gSioChipContext.IndexPort, SIO_KEY_ENTER, gSioChipContext.RecordSwitch);
}

VOID SioExitConfigMode() { SioIoWrite(gSioChipContext.IndexPort, SIO_KEY_EXIT, gSioChipContext.RecordSwitch); }

BOOLEAN gSioInitHoldsConfigMode = FALSE;

VOID SioDeviceEnterConfigMode() {
  if (!gSioInitHoldsConfigMode) {
    SioEnterConfigMode();
  }
}

VOID SioDeviceExitConfigMode() {
  if (!gSioInitHoldsConfigMode) {
    SioExitConfigMode();
  }
}
