// HII package lists as the emulated HII database keeps them: parsed from
// the bytes a caller hands over, package by package and string packages
// block by block, and written back out as self-contained byte images. The
// parser trusts no length: the list's length must cover its packages
// exactly, every package must lie inside the list, and every string block
// inside its package; anything else is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../platform/uefi/uefi_base.h"

namespace sim {

// One string of a string package. SCSU text is kept as its bytes: the
// string service does not decode it.
struct HiiString {
  bool scsu = false;
  std::u16string text;    // UCS-2 strings
  std::string scsuBytes;  // SCSU strings, without the terminating NUL
};

// A string package: its languages (the header's code, the primary
// language first, then secondary ones, separated by ';') and its strings
// by id. An id that a skip block passes over, or past the last block,
// has no entry.
struct HiiStringPackage {
  std::string languages;
  uint16_t languageName = 0;
  std::map<uint16_t, HiiString> strings;
  std::string primaryLanguage() const { return languages.substr(0, languages.find(';')); }
  std::string secondaryLanguages() const;
};

struct HiiPackage {
  uint8_t type = 0;
  EFI_GUID guid{};                          // the kind of a GUID package; zero for others
  std::vector<uint8_t> bytes;               // the whole package, its header included
  std::optional<HiiStringPackage> strings;  // string packages only
};

// A package list without its end package, which every image ends with.
struct HiiPackageListContent {
  EFI_GUID guid{};
  std::vector<HiiPackage> packages;
};

// Parses the package list at `bytes`, of which `available` bytes may be
// read: its header's length must lie between the header's size and
// `available`. Returns why the list is refused, or nothing and fills *list.
std::optional<std::string> parsePackageList(const uint8_t *bytes, size_t available, HiiPackageListContent *list);
// Parses one string package of `length` bytes, header included.
std::optional<std::string> parseStringPackage(const uint8_t *bytes, size_t length, HiiStringPackage *package);

// Language codes compare without regard to case.
bool sameLanguage(const std::string &a, const std::string &b);

// A package from its header word and body (the bytes after the header);
// the database uses it for the device-path package it adds.
HiiPackage makePackage(uint8_t type, const std::vector<uint8_t> &body);

// The list as one self-contained image: header (GUID, length), packages
// in order, end package.
size_t packageListImageSize(const HiiPackageListContent &list);
std::vector<uint8_t> packageListImage(const HiiPackageListContent &list);

}  // namespace sim
