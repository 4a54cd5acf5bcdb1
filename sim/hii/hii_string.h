// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's HII string protocol, over the string packages of the
// lists registered in the HII database. GetString finds the package list,
// then the string package whose primary language is the one asked (codes
// compared without regard to case), and copies the string's UCS-2 text:
// EFI_INVALID_LANGUAGE when that language lacks the id (skipped, past its
// last block, or no package of that language) but another language of the
// list has it, EFI_NOT_FOUND when no language has it or the list is not
// registered, EFI_BUFFER_TOO_SMALL with the size needed (in bytes, the
// terminating NUL included). The strings come from UCS-2 string blocks,
// single or several, with or without a font, and from duplicate blocks;
// skip and extended blocks give no text. A string held in SCSU is not
// decoded: GetString answers EFI_UNSUPPORTED for it. No font information
// is kept: a StringFontInfo pointer is set to null.
//
// GetLanguages gives the primary languages of the list's string packages,
// in package order, each once, separated by ';'; GetSecondaryLanguages the
// secondary languages of the package with a given primary language.
// NewString and SetString answer EFI_UNSUPPORTED: the registered lists
// change only through the HII database.
#pragma once

#include <string>

#include "hii_database.h"
#include "platform/uefi/uefi_protocols.h"
#include "sim/firmware/firmware_protocol.h"

namespace sim {

class HiiStringService {
 public:
  explicit HiiStringService(const HiiDatabase &database);
  HiiStringService(const HiiStringService &) = delete;
  HiiStringService &operator=(const HiiStringService &) = delete;

  EFI_HII_STRING_PROTOCOL *protocol() { return &slot_.protocol; }

  // The protocol's functions.
  EFI_STATUS getString(const CHAR8 *language, EFI_HII_HANDLE packageList, EFI_STRING_ID id, EFI_STRING string,
                       UINTN *stringSize, EFI_FONT_INFO **fontInfo) const;
  EFI_STATUS getLanguages(EFI_HII_HANDLE packageList, CHAR8 *languages, UINTN *languagesSize) const;
  EFI_STATUS getSecondaryLanguages(EFI_HII_HANDLE packageList, const CHAR8 *primary, CHAR8 *languages,
                                   UINTN *languagesSize) const;

 private:
  using Slot = ProtocolSlot<EFI_HII_STRING_PROTOCOL, HiiStringService>;
  static EFI_STATUS EFIAPI newStringThunk(const EFI_HII_STRING_PROTOCOL *self, EFI_HII_HANDLE packageList,
                                          EFI_STRING_ID *id, const CHAR8 *language, const CHAR16 *languageName,
                                          const CHAR16 *string, const EFI_FONT_INFO *fontInfo);
  static EFI_STATUS EFIAPI getStringThunk(const EFI_HII_STRING_PROTOCOL *self, const CHAR8 *language,
                                          EFI_HII_HANDLE packageList, EFI_STRING_ID id, EFI_STRING string,
                                          UINTN *stringSize, EFI_FONT_INFO **fontInfo);
  static EFI_STATUS EFIAPI setStringThunk(const EFI_HII_STRING_PROTOCOL *self, EFI_HII_HANDLE packageList,
                                          EFI_STRING_ID id, const CHAR8 *language, const CHAR16 *string,
                                          const EFI_FONT_INFO *fontInfo);
  static EFI_STATUS EFIAPI getLanguagesThunk(const EFI_HII_STRING_PROTOCOL *self, EFI_HII_HANDLE packageList,
                                             CHAR8 *languages, UINTN *languagesSize);
  static EFI_STATUS EFIAPI getSecondaryLanguagesThunk(const EFI_HII_STRING_PROTOCOL *self, EFI_HII_HANDLE packageList,
                                                      const CHAR8 *primary, CHAR8 *languages, UINTN *languagesSize);

  const HiiDatabase &database_;
  Slot slot_{this};
};

}  // namespace sim
