// SPDX-License-Identifier: BSD-2-Clause-Patent
// The single path to the chip's configuration ports: keys, register writes
// and reads, and the key bracket of the protocol operations. While the
// record switch is 1, every port write is also recorded in the S3 boot
// script so that resume replays the same bytes.
#include "../platform/boot_script.h"
#include "../platform/cpu_io.h"
#include "../platform/uefi/uefi_sio.h"
#include "sio.h"

VOID SioIoWrite(UINT16 Port, UINT8 Value, UINT8 Record) {
  CpuIoWrite8(Port, Value);
  if (Record == 1) {
    BootScriptIoWrite(BOOT_SCRIPT_WIDTH_UINT8, Port, 1, &Value);
  }
}

UINT8 SioIoRead(UINT16 Port) { return CpuIoRead8(Port); }

VOID SioWriteIndexPort(UINT8 Value) { SioIoWrite(gSioChipContext.IndexPort, Value, gSioChipContext.RecordSwitch); }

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
  SioWriteIndexPort(SIO_KEY_ENTER);
  SioWriteIndexPort(SIO_KEY_ENTER);
}

VOID SioExitConfigMode() { SioWriteIndexPort(SIO_KEY_EXIT); }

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

VOID SioDeviceWrites(UINT8 Ldn, const EFI_SIO_REGISTER_MODIFY *Commands, UINTN Count, SIO_DEVICE_ENTRY *Row) {
  SioDeviceEnterConfigMode();
  SioWriteRegister(SIO_REG_LDN_SELECT, Ldn, &gSioChipContext);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT8 Register = Commands[Index].Register;
    UINT8 Value = Commands[Index].OrMask;
    if (Commands[Index].AndMask != 0) {
      Value |= (UINT8)(SioReadRegister(Register, &gSioChipContext) & Commands[Index].AndMask);
    }
    SioWriteRegister(Register, Value, &gSioChipContext);
    if (Row == nullptr) {
      continue;
    }
    if (Register == SIO_REG_BASE_HIGH) {
      Row->BaseAddress = (UINT16)((Row->BaseAddress & 0x00FF) | (Value << 8));
    } else if (Register == SIO_REG_BASE_LOW) {
      Row->BaseAddress = (UINT16)((Row->BaseAddress & 0xFF00) | Value);
    } else if (Register == SIO_REG_IRQ) {
      Row->Irq = Value;
    }
  }
  SioDeviceExitConfigMode();
}

VOID SioRecordedDeviceWrites(UINT8 Ldn, const EFI_SIO_REGISTER_MODIFY *Commands, UINTN Count, SIO_DEVICE_ENTRY *Row) {
  UINT8 SavedSwitch = gSioChipContext.RecordSwitch;
  gSioChipContext.RecordSwitch = 1;
  SioDeviceWrites(Ldn, Commands, Count, Row);
  gSioChipContext.RecordSwitch = gSioInitHoldsConfigMode ? SavedSwitch : 0;
}
