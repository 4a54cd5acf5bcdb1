// SPDX-License-Identifier: BSD-2-Clause-Patent
// The serial port device protocol for UART instance 0. Its setters record
// their writes for S3 so that a consumer's change survives resume.
#include "../core/sio.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "../platform/uefi/uefi_sio.h"
#include "protocol_install.h"
#include "sio_protocols.h"

static UINT32 mSerialInstance = 0;
static UINT8 mSerialLdn = 0;
static SIO_RESOURCE_INFO *mResourceInfo = nullptr;
static EFI_HANDLE mSerialHandle = nullptr;

static EFI_STATUS EFIAPI SerialUnsupported(...) { return EFI_UNSUPPORTED; }

static EFI_STATUS EFIAPI SerialGetResourceInfo(SIO_RESOURCE_INFO **Info, UINT32 *Instance) {
  *Info = mResourceInfo;
  *Instance = mSerialInstance;
  return EFI_SUCCESS;
}

// The setters' writes are recorded for S3; the device table is left as
// initialization made it.
static VOID RecordedSerialWrites(const EFI_SIO_REGISTER_MODIFY *Writes, UINTN Count) {
  SioRecordedDeviceWrites(mSerialLdn, Writes, Count, nullptr);
}

VOID SioSetDeviceResources(UINT8 Ldn, const SIO_RESOURCE_INFO *Resources, SIO_DEVICE_ENTRY *Row) {
  const EFI_SIO_REGISTER_MODIFY Writes[] = {
      {SIO_REG_BASE_HIGH, 0, (UINT8)(Resources->BaseAddress >> 8)},
      {SIO_REG_BASE_LOW, 0, (UINT8)Resources->BaseAddress},
      {SIO_REG_IRQ, 0, Resources->Irq},
  };
  SioRecordedDeviceWrites(Ldn, Writes, sizeof(Writes) / sizeof(Writes[0]), Row);
}

static EFI_STATUS EFIAPI SerialSetResources(SIO_RESOURCE_INFO *Resources) {
  SioSetDeviceResources(mSerialLdn, Resources, nullptr);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI SerialSetEnable(UINT8 Enable) {
  const EFI_SIO_REGISTER_MODIFY Write = {SIO_REG_ACTIVATE, 0, Enable != 0 ? SIO_DEVICE_ACTIVE : SIO_DEVICE_INACTIVE};
  RecordedSerialWrites(&Write, 1);
  return EFI_SUCCESS;
}

// Recorded only if the switch happens to be on; after initialization it
// is off.
static EFI_STATUS EFIAPI SerialReadResources(SIO_RESOURCE_INFO **Info) {
  SioDeviceEnterConfigMode();
  SioWriteRegister(SIO_REG_LDN_SELECT, mSerialLdn, &gSioChipContext);
  SIO_RESOURCE_INFO *Resources = mResourceInfo;
  *Info = Resources;
  UINT8 High = SioReadRegister(SIO_REG_BASE_HIGH, &gSioChipContext);
  UINT8 Low = SioReadRegister(SIO_REG_BASE_LOW, &gSioChipContext);
  Resources->BaseAddress = (UINT16)(High * 256 + Low);
  Resources->Irq = SioReadRegister(SIO_REG_IRQ, &gSioChipContext);
  SioDeviceExitConfigMode();
  return EFI_SUCCESS;
}

static SIO_SERIAL_DEVICE_PROTOCOL mSerialProtocol = {
    SerialUnsupported, SerialGetResourceInfo, SerialSetResources, SerialSetEnable, SerialReadResources,
};

static EFI_STATUS SioFillResourceInfo(const SIO_DEVICE_ENTRY *Row, SIO_RESOURCE_INFO *Info) {
  Info->BaseAddress = Row->BaseAddress;
  Info->Irq = Row->Irq;
  Info->State = Row->State;
  return EFI_SUCCESS;
}

EFI_STATUS SioInstallSerialProtocol(SIO_DEVICE_ENTRY *Row) {
  mSerialInstance = Row->Instance;
  mSerialLdn = Row->Ldn;
  SIO_RESOURCE_INFO *Info = (SIO_RESOURCE_INFO *)PoolAllocate(sizeof(SIO_RESOURCE_INFO));
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SioFillResourceInfo(Row, Info);
  mResourceInfo = Info;
  // The handle is kept so that an unload can withdraw the protocol.
  return InstallOnNewHandle(&mSerialHandle, &gSioSerialDeviceProtocolGuid, &mSerialProtocol);
}

EFI_STATUS SioUninstallSerialProtocol() {
  return UninstallFromHandle(&mSerialHandle, &gSioSerialDeviceProtocolGuid, &mSerialProtocol);
}
