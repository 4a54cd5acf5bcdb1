// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's texts: each string id of a form set's package list
// fetched once through the HII string service, in the language that
// PlatformLang names (read through the runtime services, as firmware reads
// it), or, where that language lacks the string, in the list's first
// language and marked as taken from there. Glyph-width controls, which
// take no room on a screen, are left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/platform.h"

namespace sim {

// A text as the browser shows it (UTF-8).
struct FormText {
  std::string text;
  bool fallback = false;  // the chosen language lacks it: the list's first language's text
  bool missing = false;   // no language has it
};

class FormTexts {
 public:
  // Fetches the texts of these ids; false, with *error saying why, when
  // the platform offers no string service.
  bool fetch(Platform &platform, EFI_HII_HANDLE list, const std::vector<uint16_t> &ids, std::string *error);
  // The text of an id fetched; id 0, and any other, is the empty text.
  FormText text(uint16_t id) const;
  // PlatformLang, or the first language when it is not set.
  const std::string &language() const { return language_; }
  const std::string &firstLanguage() const { return firstLanguage_; }

 private:
  std::map<uint16_t, FormText> texts_;
  std::string language_;
  std::string firstLanguage_;
};

}  // namespace sim
