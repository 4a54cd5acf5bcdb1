// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup variable's identity as the test-only images know it, written
// out here rather than taken from the driver, so that a wrong name or GUID
// in the driver shows up as a variable the test cannot find.
#pragma once

#include "../platform/uefi/uefi_base.h"

// CD2E75EC-4162-411D-B7F1-E1D882E697AB: the form set, its varstore, the
// variable's vendor GUID and the package list.
inline constexpr EFI_GUID TEST_SETUP_FORM_SET_GUID = {
    0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
inline constexpr CHAR16 TEST_SETUP_VARIABLE_NAME[] = u"MarlowbeckSetup00";

inline BOOLEAN TestGuidEqual(const EFI_GUID *A, const EFI_GUID *B) {
  const UINT8 *X = (const UINT8 *)A;
  const UINT8 *Y = (const UINT8 *)B;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

inline BOOLEAN TestTextEqual(const CHAR16 *A, const CHAR16 *B) {
  if (A == nullptr || B == nullptr) {
    return FALSE;
  }
  for (; *A == *B; A++, B++) {
    if (*A == 0) {
      return TRUE;
    }
  }
  return FALSE;
}
