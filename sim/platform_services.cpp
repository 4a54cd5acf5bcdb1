// The platform's own protocols: the two PCD protocols, SMM base 2 with its
// SMM system table, and SMM communication with the lock-box service.
#include "firmware_tables.h"

namespace sim {

namespace {

Platform &P() { return *Platform::current(); }

// Token-number PCDs: pointer tokens come from the board; others read 0.
VOID EFIAPI SetSku(UINTN) {}
UINT8 EFIAPI Get8(UINTN) { return 0; }
UINT16 EFIAPI Get16(UINTN) { return 0; }
UINT32 EFIAPI Get32(UINTN) { return 0; }
UINT64 EFIAPI Get64(UINTN) { return 0; }
VOID *EFIAPI GetPtr(UINTN token) { return P().pcds().pointer(token); }
BOOLEAN EFIAPI GetBool(UINTN) { return FALSE; }
UINTN EFIAPI GetSize(UINTN token) { return P().pcds().pointerSize(token); }

// Token-space PCDs: 64-bit dynamic values, 0 until set. Real firmware
// answers a token its database lacks with whatever its lookup finds; here
// such an access is a platform fault.
UINT64 EFIAPI PiGet64(const EFI_GUID *guid, UINTN token) {
  if (guid == nullptr || !P().pcds().declared64(*guid, token)) {
    P().fault("Get64 of a PCD token the platform does not declare");
    return 0;
  }
  return P().pcds().get64(*guid, token);
}
EFI_STATUS EFIAPI PiSet64(const EFI_GUID *guid, UINTN token, UINT64 value) {
  if (guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!P().pcds().declared64(*guid, token)) {
    P().fault("Set64 of a PCD token the platform does not declare");
    return EFI_NOT_FOUND;
  }
  P().pcds().set64(*guid, token, value);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI PiGetNextToken(const EFI_GUID *guid, UINTN *token) {
  if (guid == nullptr || token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (P().pcds().next64(*guid, 0) == 0) {
    return EFI_NOT_FOUND;
  }
  *token = P().pcds().next64(*guid, *token);
  return EFI_SUCCESS;
}

// Reports "in SMM" exactly while code of an image loaded into SMM runs.
EFI_STATUS EFIAPI InSmm(const EFI_SMM_BASE2_PROTOCOL *, BOOLEAN *inSmram) {
  if (inSmram == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *inSmram = P().imageTable().currentInSmm() ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL *, EFI_SMM_SYSTEM_TABLE2 **smst) {
  if (smst == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!P().imageTable().currentInSmm()) {
    *smst = nullptr;
    return EFI_UNSUPPORTED;
  }
  *smst = P().services_->smm->table();
  return EFI_SUCCESS;
}

}  // namespace

std::unique_ptr<Platform::Services> makeServices(Platform &platform) {
  auto services = std::make_unique<Platform::Services>();
  services->pcd.SetSku = SetSku;
  services->pcd.Get8 = Get8;
  services->pcd.Get16 = Get16;
  services->pcd.Get32 = Get32;
  services->pcd.Get64 = Get64;
  services->pcd.GetPtr = GetPtr;
  services->pcd.GetBool = GetBool;
  services->pcd.GetSize = GetSize;
  services->piPcd.SetSku = SetSku;
  services->piPcd.Get64 = PiGet64;
  services->piPcd.Set64 = PiSet64;
  services->piPcd.GetNextToken = PiGetNextToken;
  services->smmBase2.InSmm = InSmm;
  services->smmBase2.GetSmstLocation = GetSmstLocation;
  services->smm = std::make_shared<SmmEnvironment>(platform);
  services->lockBox = std::make_shared<LockBoxService>(platform);
  return services;
}

void installPlatformServices(Platform &platform) {
  Platform::Services &services = *platform.services_;
  platform.installPlatformProtocol(gPcdProtocolGuid, &services.pcd);
  platform.installPlatformProtocol(gEfiPcdProtocolGuid, &services.piPcd);
  platform.installPlatformProtocol(gEfiSmmBase2ProtocolGuid, &services.smmBase2);
  platform.installPlatformProtocol(gEfiSmmCommunicationProtocolGuid, services.lockBox->protocol());
  platform.installPlatformProtocol(gEfiAcpiSupportProtocolGuid, services.acpiSupport.protocol());
  installFirmwareVolumes(platform);
}

}  // namespace sim
