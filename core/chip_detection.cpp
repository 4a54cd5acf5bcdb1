// Detection: probe the chip row's preferred port, then every candidate
// port, for the chip's ID bytes.
#include "sio.h"

// A probe enters configuration mode and reads the ID registers. It never
// writes the exit key: a failed port gets nothing more, and a found chip
// stays in configuration mode for initialization.
static BOOLEAN SioProbePort(const SIO_DEVICE_ENTRY *Row) {
  UINT16 Port = gSioChipContext.IndexPort;
  SioEnterConfigMode();
  SioIoWrite(Port, SIO_REG_CHIP_ID1, gSioChipContext.RecordSwitch);
  if (SioIoRead((UINT16)(Port + 1)) != Row->ChipId1) {
    return FALSE;
  }
  if (Row->ChipId2 != 0) {
    SioIoWrite(Port, SIO_REG_CHIP_ID2, gSioChipContext.RecordSwitch);
    if (SioIoRead((UINT16)(Port + 1)) != Row->ChipId2) {
      return FALSE;
    }
  }
  return TRUE;
}

static BOOLEAN SioProbeAt(UINT16 Port, const SIO_DEVICE_ENTRY *Row) {
  gSioChipContext.IndexPort = Port;
  return SioProbePort(Row);
}

UINT16 SioDetectChip(SIO_DEVICE_ENTRY *Row) {
  UINT16 Found = 0;
  gSioChipContext.IndexPort = Row->BaseAddress;
  if (Row->BaseAddress != 0 && SioProbePort(Row)) {
    Found = Row->BaseAddress;
  }
  for (UINT16 Index = 0; Found == 0 && Index < gSioCandidatePortCount; Index++) {
    if (SioProbeAt(gSioCandidatePorts[Index], Row)) {
      Found = gSioCandidatePorts[Index];
    }
  }
  if (Found == 0) {
    return 0;
  }
  Row->BaseAddress = Found;
  gSioChipContext.ChipIndex = Row->ChipIndex;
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
