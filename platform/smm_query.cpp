// Whether this module runs inside SMM, as SMM base 2 reports it.
#include "firmware_services.h"
#include "platform_support.h"

EFI_SMM_BASE2_PROTOCOL *LocateSmmBase2() { return (EFI_SMM_BASE2_PROTOCOL *)LocateOrNull(&gEfiSmmBase2ProtocolGuid); }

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
