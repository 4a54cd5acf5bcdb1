// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "platform_language.h"

#include <vector>

namespace sim {

namespace {

// Stores the platform's two language variables as NUL-terminated bytes and checks the form of a
// language code. The two jobs are separate: the setter writes the language it is given as it
// stands, so a caller that needs a well-formed code runs the check first.
std::vector<uint8_t> asciiValue(const std::string &text) {
  std::vector<uint8_t> value(text.begin(), text.end());
  value.push_back(0);
  return value;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void setPlatformLanguageVariables(NvStore &nv, const std::optional<std::string> &language) {
  nv.set(kPlatformLangCodesName, kEfiGlobalVariable, kPlatformLangCodesAttributes, asciiValue(kPlatformLangCodes));
  if (language) {
    // A given language replaces the stored one; without it, a value already in the store is left
    // alone.
    nv.set(kPlatformLangName, kEfiGlobalVariable, kPlatformLangAttributes, asciiValue(*language));
  } else if (nv.get(kPlatformLangName, kEfiGlobalVariable) == nullptr) {
    nv.set(kPlatformLangName, kEfiGlobalVariable, kPlatformLangAttributes, asciiValue(kDefaultPlatformLang));
  }
}

std::optional<std::string> checkLanguageCode(const std::string &code) {
  if (code.empty()) {
    return "is empty";
  }
  if (code.size() > kLanguageCodeMaxLength) {
    return "is longer than " + std::to_string(kLanguageCodeMaxLength) + " characters";
  }
  size_t start = 0;
  // Each turn takes one subtag: "en-US" gives "en", then "US", where no '-' is left and the check
  // succeeds. For "en-" the second turn starts at the end of the string, gets an empty subtag and
  // is refused.
  for (bool first = true;; first = false) {
    size_t end = code.find('-', start);
    std::string subtag = code.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (subtag.empty() || subtag.size() > 8) {
      return "has a subtag of " + std::to_string(subtag.size()) + " characters (subtags have 1 to 8)";
    }
    for (char c : subtag) {
      if (!isLetter(c) && !(isDigit(c) && !first)) {
        return first ? "does not start with a language subtag of 2 to 8 letters"
                     : "has a character that is neither a letter, a digit nor '-'";
      }
    }
    // Reached only with letters, so this refuses a lone first letter, as in "x-abc".
    if (first && subtag.size() < 2) {
      return "does not start with a language subtag of 2 to 8 letters";
    }
    if (end == std::string::npos) {
      return std::nullopt;
    }
    start = end + 1;
  }
}

}  // namespace sim
