// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's value store: the bytes of a buffer storage as the
// configuration routing answered for them, with which of them it answered,
// so that a question's value is known only when ExtractConfig (or an
// alternative-value section) gave every byte of it. The browser never
// reads the variable store itself. Also the configuration texts the
// browser sends: the request naming every question's bytes and the
// response carrying changed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/hii/config_text.h"

namespace sim {

class StorageImage {
 public:
  std::optional<uint64_t> read(size_t offset, size_t width) const;
  void write(size_t offset, size_t width, uint64_t value);
  bool empty() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<bool> known_;
};

// One range of a storage: a question's bytes, and the value to send.
struct StorageRange {
  uint16_t offset;
  uint8_t width;
  uint64_t value = 0;
};

// The header followed by "&OFFSET=" "&WIDTH=" for each distinct range, in
// the order of their offsets.
std::u16string storageRequest(std::u16string_view header, std::vector<StorageRange> ranges);
// The header followed by "&OFFSET=" "&WIDTH=" "&VALUE=" for each range.
std::u16string storageResponse(std::u16string_view header, const std::vector<StorageRange> &ranges);

// Reads into *image the elements of the configuration in `text` whose
// header names that GUID and name and which is the current values
// (`altCfg` empty) or the alternative values of that default store.
// False, with *error saying why, when there is no such configuration or
// its elements are malformed.
bool readStorageValues(ConfigText text, const EFI_GUID &guid, std::u16string_view name, std::optional<uint16_t> altCfg,
                       StorageImage *image, std::string *error);

}  // namespace sim
