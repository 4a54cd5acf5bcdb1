// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whether this module runs inside SMM, and the SMM system table, as SMM
// base 2 reports them; the withdrawal of an SMM protocol notification.
#include "firmware_services.h"
#include "platform_support.h"

static EFI_SMM_BASE2_PROTOCOL *LocateSmmBase2() {
  return (EFI_SMM_BASE2_PROTOCOL *)LocateOrNull(&gEfiSmmBase2ProtocolGuid);
}

EFI_SMM_SYSTEM_TABLE2 *LocateSmst() {
  EFI_SMM_BASE2_PROTOCOL *SmmBase = LocateSmmBase2();
  EFI_SMM_SYSTEM_TABLE2 *Smst = nullptr;
  if (SmmBase == nullptr || EFI_ERROR(SmmBase->GetSmstLocation(SmmBase, &Smst))) {
    return nullptr;
  }
  return Smst;
}

// A null function withdraws an existing registration.
VOID WithdrawSmmNotify(EFI_SMM_SYSTEM_TABLE2 *Smst, const EFI_GUID *Protocol, VOID **Registration) {
  if (Smst != nullptr && *Registration != nullptr) {
    Smst->SmmRegisterProtocolNotify(Protocol, nullptr, Registration);
    *Registration = nullptr;
  }
}

BOOLEAN CodeRunsInSmm() {
  EFI_SMM_BASE2_PROTOCOL *SmmBase = LocateSmmBase2();
  if (SmmBase == nullptr) {
    return FALSE;
  }
  BOOLEAN InSmram = FALSE;
  if (EFI_ERROR(SmmBase->InSmm(SmmBase, &InSmram))) {
    return FALSE;
  }
  return InSmram;
}
