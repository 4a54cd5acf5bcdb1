// SPDX-License-Identifier: BSD-2-Clause-Patent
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_base.h"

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

// A string package's parse, read-only once made and shared by every
// package that holds the same bytes; used as an optional one is.
class SharedStringPackage {
 public:
  SharedStringPackage() = default;
  explicit SharedStringPackage(std::shared_ptr<const HiiStringPackage> parsed) : parsed_(std::move(parsed)) {}
  bool has_value() const { return parsed_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const HiiStringPackage &operator*() const { return *parsed_; }
  const HiiStringPackage *operator->() const { return parsed_.get(); }

 private:
  std::shared_ptr<const HiiStringPackage> parsed_;
};

struct HiiPackage {
  uint8_t type = 0;
  EFI_GUID guid{};              // the kind of a GUID package; zero for others
  std::vector<uint8_t> bytes;   // the whole package, its header included
  SharedStringPackage strings;  // string packages only
};

// A package list without its end package, which every image ends with.
struct HiiPackageListContent {
  EFI_GUID guid{};
  std::vector<HiiPackage> packages;
};

// The parses of the last few string packages parsed, by their bytes: a
// driver hands over the same strings at every boot, and a parse is a
// function of the bytes alone, so a package seen before is not parsed
// again. Only packages that parsed are kept.
class HiiStringPackageCache {
 public:
  // Parses one string package of `length` bytes, header included, or
  // finds its earlier parse; returns why it is refused, or nothing and
  // sets *parsed.
  std::optional<std::string> parse(const uint8_t *bytes, size_t length, SharedStringPackage *parsed);

 private:
  static constexpr size_t kEntries = 8;
  struct Entry {
    std::vector<uint8_t> bytes;
    std::shared_ptr<const HiiStringPackage> parsed;
  };
  std::vector<Entry> entries_;
  size_t oldest_ = 0;  // the entry a new one replaces once all are taken
};

// Parses the package list at `bytes`, of which `available` bytes may be
// read: its header's length must lie between the header's size and
// `available`. Returns why the list is refused, or nothing and fills *list.
// String packages are parsed through `cache` when one is given.
std::optional<std::string> parsePackageList(const uint8_t *bytes, size_t available, HiiPackageListContent *list,
                                            HiiStringPackageCache *cache = nullptr);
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
// Writes the image to `out`, which has room for packageListImageSize bytes.
void writePackageListImage(const HiiPackageListContent &list, uint8_t *out);

}  // namespace sim
