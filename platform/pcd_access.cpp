// PCD access through the platform's two PCD protocols, each found on first
// use and then kept. Both protocols are required on the platforms this
// driver serves; when one is absent, a read yields null or 0 and a write is
// dropped, so the callers take their "not configured" path instead of
// calling through a null table.
#include "base_lib.h"
#include "firmware_services.h"
#include "platform_support.h"

static PCD_PROTOCOL *mPcd = nullptr;
static EFI_PCD_PROTOCOL *mPiPcd = nullptr;

static PCD_PROTOCOL *Pcd() {
  if (mPcd == nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBootServices->LocateProtocol((EFI_GUID *)&gPcdProtocolGuid, nullptr, &Interface))) {
      mPcd = (PCD_PROTOCOL *)Interface;
    }
  }
  return mPcd;
}

static EFI_PCD_PROTOCOL *PiPcd() {
  if (mPiPcd == nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBootServices->LocateProtocol((EFI_GUID *)&gEfiPcdProtocolGuid, nullptr, &Interface))) {
      mPiPcd = (EFI_PCD_PROTOCOL *)Interface;
    }
  }
  return mPiPcd;
}

VOID *GetPcdPointer(UINTN Token) {
  PCD_PROTOCOL *Protocol = Pcd();
  return Protocol == nullptr ? nullptr : Protocol->GetPtr(Token);
}

UINT64 GetPcd64(const EFI_GUID *Guid, UINTN Token) {
  EFI_PCD_PROTOCOL *Protocol = PiPcd();
  return Protocol == nullptr ? 0 : Protocol->Get64(Guid, Token);
}

UINT64 SetPcd64(const EFI_GUID *Guid, UINTN Token, UINT64 Value) {
  EFI_PCD_PROTOCOL *Protocol = PiPcd();
  if (Protocol != nullptr) {
    Protocol->Set64(Guid, Token, Value);
  }
  return Value;
}
