// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCD access through the platform's two PCD protocols, each found on first
// use and then kept. Both protocols are required on the platforms this
// driver serves; when one is absent, or a 64-bit token is not in the
// platform's database, a read yields null or 0 and a write is dropped, so the callers take their "not configured" path
// instead of calling through a null table.
#include "base_lib.h"
#include "firmware_services.h"
#include "platform_support.h"

static VOID *mPcd = nullptr;
static VOID *mPiPcd = nullptr;

// The interface kept in *Interface, looked up on first use.
static VOID *LocateOnce(VOID **Interface, const EFI_GUID *Guid) {
  if (*Interface == nullptr) {
    *Interface = LocateOrNull(Guid);
  }
  return *Interface;
}

static PCD_PROTOCOL *Pcd() { return (PCD_PROTOCOL *)LocateOnce(&mPcd, &gPcdProtocolGuid); }

static EFI_PCD_PROTOCOL *PiPcd() { return (EFI_PCD_PROTOCOL *)LocateOnce(&mPiPcd, &gEfiPcdProtocolGuid); }

VOID *GetPcdPointer(UINTN Token) {
  PCD_PROTOCOL *Protocol = Pcd();
  return Protocol == nullptr ? nullptr : Protocol->GetPtr(Token);
}

UINTN GetPcdSize(UINTN Token) {
  PCD_PROTOCOL *Protocol = Pcd();
  return Protocol == nullptr ? 0 : Protocol->GetSize(Token);
}

// A platform whose PCD database lacks a token answers Get64 for it with
// whatever its lookup happens to find (firmware without these tokens hands
// back a wild pointer), so a token is read or written only once the token
// space's own walk has shown it. The walk is bounded, in case a platform's
// walk never ends.
constexpr UINTN PcdTokenWalkLimit = 0x10000;

// The PI PCD protocol when Token is in Guid's token space, else null.
static EFI_PCD_PROTOCOL *PiPcdWithToken(const EFI_GUID *Guid, UINTN Token) {
  EFI_PCD_PROTOCOL *Protocol = PiPcd();
  if (Protocol == nullptr || Protocol->GetNextToken == nullptr) {
    return nullptr;
  }
  UINTN Current = 0;
  for (UINTN Step = 0; Step < PcdTokenWalkLimit; Step++) {
    if (EFI_ERROR(Protocol->GetNextToken(Guid, &Current)) || Current == 0) {
      return nullptr;
    }
    if (Current == Token) {
      return Protocol;
    }
  }
  return nullptr;
}

UINT64 GetPcd64(const EFI_GUID *Guid, UINTN Token) {
  EFI_PCD_PROTOCOL *Protocol = PiPcdWithToken(Guid, Token);
  return Protocol == nullptr ? 0 : Protocol->Get64(Guid, Token);
}

UINT64 SetPcd64(const EFI_GUID *Guid, UINTN Token, UINT64 Value) {
  EFI_PCD_PROTOCOL *Protocol = PiPcdWithToken(Guid, Token);
  if (Protocol != nullptr) {
    Protocol->Set64(Guid, Token, Value);
  }
  return Value;
}

#if defined(SIO_UNIT_LIBRARY)
// The unit library meets a new emulated platform, with new PCD protocols,
// in each run.
VOID PcdForgetProtocols() {
  mPcd = nullptr;
  mPiPcd = nullptr;
}
#endif
