// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "hii_string.h"

#include <cstring>

namespace sim {

namespace {

// Copies a NUL-terminated ASCII answer into the caller's buffer of *size
// bytes, or reports the size it needs.
EFI_STATUS answerText(const std::string &text, CHAR8 *buffer, UINTN *size) {
  // The NUL counts, so even an empty answer needs one byte.
  const UINTN needed = text.size() + 1;
  // The buffer is not touched when it is too small, so a caller may pass size 0 with a null buffer
  // to learn the size and then call again.
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

}  // namespace

// HiiDatabase cannot be copied, so the service reads the caller's own database, which must outlive
// it. Lists registered later are seen without further steps.
HiiStringService::HiiStringService(const HiiDatabase &database) : database_(database) {
  EFI_HII_STRING_PROTOCOL &p = slot_.protocol;
  p.NewString = newStringThunk;
  p.GetString = getStringThunk;
  p.SetString = setStringThunk;
  p.GetLanguages = getLanguagesThunk;
  p.GetSecondaryLanguages = getSecondaryLanguagesThunk;
}

EFI_STATUS HiiStringService::getString(const CHAR8 *language, EFI_HII_HANDLE packageList, EFI_STRING_ID id,
                                       EFI_STRING string, UINTN *stringSize, EFI_FONT_INFO **fontInfo) const {
  // A null buffer is accepted only with a size of 0, the query for the size needed. Any larger
  // size promises a buffer, which the copy below relies on.
  if (language == nullptr || stringSize == nullptr || (*stringSize != 0 && string == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiRegisteredList *list = database_.find(packageList);
  if (list == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Only the primary language is matched; a package that names the language among its secondary
  // ones is not found here.
  const HiiStringPackage *package = list->stringPackage(reinterpret_cast<const char *>(language));
  const HiiString *found = nullptr;
  if (package != nullptr) {
    auto it = package->strings.find(id);
    found = it == package->strings.end() ? nullptr : &it->second;
  }
  // Tells two failures apart: when id 5 exists only in a French package and English is asked for,
  // the answer is EFI_INVALID_LANGUAGE; when no package of the list has id 5, it is EFI_NOT_FOUND.
  if (found == nullptr) {
    for (const HiiPackage &other : list->content.packages) {
      if (other.strings && other.strings->strings.count(id) != 0) {
        return EFI_INVALID_LANGUAGE;
      }
    }
    return EFI_NOT_FOUND;
  }
  // SCSU strings are kept undecoded, so there is no UCS-2 text to measure. This comes before the
  // size check and leaves *stringSize as it was.
  if (found->scsu) {
    return EFI_UNSUPPORTED;
  }
  // The size is in bytes and includes the NUL: a string of two characters needs 6.
  const UINTN needed = (found->text.size() + 1) * sizeof(CHAR16);
  if (*stringSize < needed) {
    *stringSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(string, found->text.c_str(), needed);
  *stringSize = needed;
  // The parser keeps no font ids, so a caller that asks for font information gets null. It is set
  // only on success.
  if (fontInfo != nullptr) {
    *fontInfo = nullptr;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HiiStringService::getLanguages(EFI_HII_HANDLE packageList, CHAR8 *languages, UINTN *languagesSize) const {
  if (languagesSize == nullptr || (*languagesSize != 0 && languages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiRegisteredList *list = database_.find(packageList);
  if (list == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string text;
  for (const HiiPackage &package : list->content.packages) {
    if (!package.strings) {
      continue;
    }
    std::string language = package.strings->primaryLanguage();
    // Compares addresses, not text: stringPackage returns the first package of a language, so a
    // later one with the same code, in whatever case, is left out and each language is named once.
    if (list->stringPackage(language) == &*package.strings) {  // the first package of its language
      text += (text.empty() ? "" : ";") + language;
    }
  }
  // A list without string packages gives an empty string and success, not an error.
  return answerText(text, languages, languagesSize);
}

EFI_STATUS HiiStringService::getSecondaryLanguages(EFI_HII_HANDLE packageList, const CHAR8 *primary, CHAR8 *languages,
                                                   UINTN *languagesSize) const {
  if (primary == nullptr || languagesSize == nullptr || (*languagesSize != 0 && languages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiRegisteredList *list = database_.find(packageList);
  if (list == nullptr) {
    return EFI_NOT_FOUND;
  }
  const HiiStringPackage *package = list->stringPackage(reinterpret_cast<const char *>(primary));
  // An unknown primary language is an error, while a known one without secondary languages gets an
  // empty string.
  if (package == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  return answerText(package->secondaryLanguages(), languages, languagesSize);
}

// ---- The protocol's functions -----------------------------------------------------------

EFI_STATUS EFIAPI HiiStringService::newStringThunk(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, EFI_STRING_ID *,
                                                   const CHAR8 *, const CHAR16 *, const CHAR16 *,
                                                   const EFI_FONT_INFO *) {
  // Strings cannot be added: the service only reads the database, and the parsed packages are
  // shared and read-only.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiStringService::getStringThunk(const EFI_HII_STRING_PROTOCOL *self, const CHAR8 *language,
                                                   EFI_HII_HANDLE packageList, EFI_STRING_ID id, EFI_STRING string,
                                                   UINTN *stringSize, EFI_FONT_INFO **fontInfo) {
  // self is checked first because the service is found through it; the remaining arguments are
  // checked in getString.
  return self == nullptr ? EFI_INVALID_PARAMETER
                         : Slot::ownerOf(self).getString(language, packageList, id, string, stringSize, fontInfo);
}

EFI_STATUS EFIAPI HiiStringService::setStringThunk(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, EFI_STRING_ID,
                                                   const CHAR8 *, const CHAR16 *, const EFI_FONT_INFO *) {
  // Refused like NewString, whatever the arguments, and no string is changed.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HiiStringService::getLanguagesThunk(const EFI_HII_STRING_PROTOCOL *self, EFI_HII_HANDLE packageList,
                                                      CHAR8 *languages, UINTN *languagesSize) {
  return self == nullptr ? EFI_INVALID_PARAMETER
                         : Slot::ownerOf(self).getLanguages(packageList, languages, languagesSize);
}

EFI_STATUS EFIAPI HiiStringService::getSecondaryLanguagesThunk(const EFI_HII_STRING_PROTOCOL *self,
                                                               EFI_HII_HANDLE packageList, const CHAR8 *primary,
                                                               CHAR8 *languages, UINTN *languagesSize) {
  // Only self is tested here; null pointers among the other arguments are answered by
  // getSecondaryLanguages.
  return self == nullptr ? EFI_INVALID_PARAMETER
                         : Slot::ownerOf(self).getSecondaryLanguages(packageList, primary, languages, languagesSize);
}

}  // namespace sim
