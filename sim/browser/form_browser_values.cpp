// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser_values.h"

#include <algorithm>

#include "sim/formats/guid_util.h"

namespace sim {

namespace {

// A storage image grows to what a response names, up to the largest
// buffer storage IFR can declare.
constexpr uint64_t kStorageLimit = 0x10000;

}  // namespace

// Puts the value together with the lowest byte first: bytes 34 12 (hex) read with width 2 give
// 0x1234. A single byte that was never written makes the whole value unknown, as does a range past
// the end or a width outside 1 to 8.
std::optional<uint64_t> StorageImage::read(size_t offset, size_t width) const {
  if (width == 0 || width > 8 || offset + width > bytes_.size()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (size_t i = 0; i < width; i++) {
    if (!known_[offset + i]) {
      return std::nullopt;
    }
    value |= uint64_t{bytes_[offset + i]} << (8 * i);
  }
  return value;
}

void StorageImage::write(size_t offset, size_t width, uint64_t value) {
  // Growing fills any gap with zero bytes marked unknown, so a later read of the gap gives no
  // value rather than 0.
  if (offset + width > bytes_.size()) {
    bytes_.resize(offset + width);
    known_.resize(offset + width);
  }
  for (size_t i = 0; i < width; i++) {
    // Bytes past the eighth are written as zero, since shifting a 64-bit value by 64 or more is
    // undefined.
    bytes_[offset + i] = static_cast<uint8_t>(i < 8 ? value >> (8 * i) : 0);
    known_[offset + i] = true;
  }
}

std::u16string storageRequest(std::u16string_view header, std::vector<StorageRange> ranges) {
  // Sorting by width as well puts equal ranges next to each other, which the duplicate check below
  // relies on. Offset/width pairs 4/2, 0/1, 4/2 become 0/1, 4/2; ranges that overlap but differ
  // stay.
  std::sort(ranges.begin(), ranges.end(), [](const StorageRange &a, const StorageRange &b) {
    return a.offset != b.offset ? a.offset < b.offset : a.width < b.width;
  });
  std::u16string text(header);
  for (size_t i = 0; i < ranges.size(); i++) {
    if (i > 0 && ranges[i].offset == ranges[i - 1].offset && ranges[i].width == ranges[i - 1].width) {
      continue;
    }
    text += kCfgOffset + configHex(ranges[i].offset, 1) + kCfgWidth + configHex(ranges[i].width, 1);
  }
  return text;
}

std::u16string storageResponse(std::u16string_view header, const std::vector<StorageRange> &ranges) {
  std::u16string text(header);
  for (const StorageRange &range : ranges) {
    uint8_t bytes[8] = {};
    for (size_t i = 0; i < range.width && i < 8; i++) {
      bytes[i] = static_cast<uint8_t>(range.value >> (8 * i));
    }
    text += buildConfigElement(range.offset, bytes, range.width);
  }
  return text;
}

bool readStorageValues(ConfigText text, const EFI_GUID &guid, std::u16string_view name, std::optional<uint16_t> altCfg,
                       StorageImage *image, std::string *error) {
  for (const ConfigSection &section : parseConfigSections(text)) {
    // The store ids are compared as optionals, so a search for current values never takes an
    // alternative section, nor the reverse. Only the first matching section is read.
    if (!section.header.guid || !sameGuid(*section.header.guid, guid) || !section.header.name ||
        *section.header.name != name || section.altCfg != altCfg) {
      continue;
    }
    ConfigElements elements = parseConfigElements(text, section.bodyBegin, section.end, true);
    if (!elements.ok) {
      *error = "the configuration's element at index " + std::to_string(elements.errorAt) + " is malformed";
      return false;
    }
    for (const ConfigElement &element : elements.list) {
      // An element may end exactly at the limit: offset 0xFFFF with width 1 passes, with width 2
      // it is refused. Elements before a refused one are already in the image.
      if (element.offset + element.width > kStorageLimit) {
        *error = "an element names bytes past 64 KiB";
        return false;
      }
      std::vector<uint8_t> bytes(element.width);
      configNumberToBytes(text, element.valueBegin, element.valueEnd, bytes.data(), bytes.size());
      // Writing byte by byte lets an element be wider than the 8 bytes one write can carry.
      for (size_t i = 0; i < bytes.size(); i++) {
        image->write(element.offset + i, 1, bytes[i]);
      }
    }
    return true;
  }
  *error = altCfg ? "no alternative values of default store " + std::to_string(*altCfg)
                  : std::string("no current values of the storage");
  return false;
}

}  // namespace sim
