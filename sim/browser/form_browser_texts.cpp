// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser_texts.h"

#include <cstring>

#include "sim/firmware/platform_language.h"
#include "sim/hii/config_text.h"

namespace sim {

namespace {

// Collects the strings of a package list into a map by id, so that later lookups need no firmware
// call. The language is settled first, from the platform's variable or else from the list, and
// then each id is asked for in it. A string the language lacks is asked for again in the list's
// first language. Lookups find nothing until the fetch has run.
constexpr char16_t kWideGlyph = 0xFFF1;
constexpr char16_t kNarrowGlyph = 0xFFF0;

// One string in one language, asking the string service for its size
// first.
EFI_STATUS getString(EFI_HII_STRING_PROTOCOL *strings, EFI_HII_HANDLE list, const std::string &language, uint16_t id,
                     std::u16string *text) {
  // The first call offers no room, so EFI_BUFFER_TOO_SMALL is the answer that brings the size;
  // another status goes back to the caller, with *text untouched.
  const auto *code = reinterpret_cast<const CHAR8 *>(language.c_str());
  UINTN bytes = 0;
  CHAR16 probe = 0;
  EFI_STATUS status = strings->GetString(strings, code, list, id, &probe, &bytes, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) {
    return status;
  }
  // One element more than reported keeps the text terminated: 6 bytes give 3 + 1 elements, the
  // last zero.
  std::vector<CHAR16> buffer(bytes / sizeof(CHAR16) + 1);
  status = strings->GetString(strings, code, list, id, buffer.data(), &bytes, nullptr);
  if (!EFI_ERROR(status)) {
    *text = configTextOf(buffer.data());
  }
  return status;
}

std::string languagesOf(EFI_HII_STRING_PROTOCOL *strings, EFI_HII_HANDLE list) {
  UINTN size = 0;
  CHAR8 scratch = 0;
  if (strings->GetLanguages(strings, list, &scratch, &size) != EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  std::vector<CHAR8> buffer(size + 1);
  if (EFI_ERROR(strings->GetLanguages(strings, list, buffer.data(), &size))) {
    return {};
  }
  return std::string(reinterpret_cast<const char *>(buffer.data()));
}

std::string platformLanguage(Platform &platform) {
  std::u16string name(kPlatformLangName);
  std::vector<uint8_t> value(kLanguageCodeMaxLength + 1);
  UINTN size = value.size();
  if (EFI_ERROR(platform.systemTable()->RuntimeServices->GetVariable(
          name.data(), const_cast<EFI_GUID *>(&kEfiGlobalVariable), nullptr, &size, value.data()))) {
    return {};
  }
  const auto *text = reinterpret_cast<const char *>(value.data());
  // The stored value may lack a terminating zero, so the length is bounded by the size returned.
  return std::string(text, strnlen(text, size));
}

}  // namespace

bool FormTexts::fetch(Platform &platform, EFI_HII_HANDLE list, const std::vector<uint16_t> &ids, std::string *error) {
  EFI_HII_STRING_PROTOCOL *strings = nullptr;
  if (EFI_ERROR(platform.systemTable()->BootServices->LocateProtocol(const_cast<EFI_GUID *>(&gEfiHiiStringProtocolGuid),
                                                                     nullptr, reinterpret_cast<void **>(&strings)))) {
    *error = "the platform offers no HII string protocol";
    return false;
  }
  std::string languages = languagesOf(strings, list);
  // With no ";" in the list, find gives npos and the whole text is the first language.
  firstLanguage_ = languages.substr(0, languages.find(';'));
  language_ = platformLanguage(platform);
  if (language_.empty()) {
    language_ = firstLanguage_;
  }
  for (uint16_t id : ids) {
    if (id == 0 || texts_.count(id) != 0) {
      continue;
    }
    FormText shown;
    std::u16string text;
    EFI_STATUS status = getString(strings, list, language_, id, &text);
    // Only EFI_INVALID_LANGUAGE leads to the second try; after another error the text stays empty
    // and is marked missing.
    if (status == EFI_INVALID_LANGUAGE && !firstLanguage_.empty()) {
      status = getString(strings, list, firstLanguage_, id, &text);
      shown.fallback = !EFI_ERROR(status);
    }
    shown.missing = EFI_ERROR(status);
    std::u16string visible;
    for (char16_t c : text) {
      if (c != kWideGlyph && c != kNarrowGlyph) {
        visible.push_back(c);
      }
    }
    shown.text = configUtf8(visible);
    texts_[id] = shown;
  }
  return true;
}

// An id never fetched gives an empty text with `missing` false, so that flag speaks only of ids
// that were asked for.
FormText FormTexts::text(uint16_t id) const {
  auto found = texts_.find(id);
  return found == texts_.end() ? FormText{} : found->second;
}

}  // namespace sim
