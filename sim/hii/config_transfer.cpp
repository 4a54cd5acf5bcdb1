// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "config_transfer.h"

#include "sim/formats/guid_util.h"

namespace sim {

namespace {

// Turns a byte block into configuration text, text back into bytes, and picks one section out of a
// multi-response, keeping no state between calls. Both block conversions run in the same stages:
// parse reads the header and the elements into a Parsed, fits checks each element against the
// block, and only then is output built or the block written. The positions kept in the elements
// index the input text, so they mean nothing without it. The section choice does not use Parsed;
// it walks the parsed sections and stops at the first match.
struct Parsed {
  EFI_STATUS status = EFI_SUCCESS;
  size_t errorAt = 0;
  size_t headerEnd = 0;
  std::vector<ConfigElement> elements;
};

Parsed parse(ConfigText text, bool withValue) {
  Parsed parsed;
  std::optional<ConfigHeader> header = parseConfigHeader(text, 0);
  if (!header) {
    parsed.status = EFI_INVALID_PARAMETER;
    return parsed;
  }
  parsed.headerEnd = header->end;
  ConfigElements elements = parseConfigElements(text, header->end, text.size(), withValue);
  if (!elements.ok) {
    parsed.status = EFI_INVALID_PARAMETER;
    parsed.errorAt = elements.errorAt;
    return parsed;
  }
  parsed.elements = std::move(elements.list);
  return parsed;
}

bool fits(const ConfigElement &element, uint64_t blockSize) {
  // Subtracting from blockSize instead of adding keeps the test free of wrap-around: in a block of
  // 16, OFFSET 12 with WIDTH 4 passes, and a WIDTH near 2^64 fails rather than wrapping to a small
  // end.
  return element.offset <= blockSize && element.width <= blockSize - element.offset;
}

}  // namespace

EFI_STATUS blockToConfigText(ConfigText request, const uint8_t *block, uint64_t blockSize, std::u16string *config,
                             size_t *progress) {
  Parsed parsed = parse(request, false);
  if (parsed.status != EFI_SUCCESS) {
    *progress = parsed.errorAt;
    return parsed.status;
  }
  for (const ConfigElement &element : parsed.elements) {
    if (!fits(element, blockSize)) {
      *progress = element.begin;
      return EFI_DEVICE_ERROR;
    }
  }
  const std::u16string_view valueKey = kCfgValue;
  size_t length = parsed.headerEnd;
  for (const ConfigElement &element : parsed.elements) {
    length += element.end - element.begin + valueKey.size() + 2 * element.width;
  }
  std::u16string out;
  out.reserve(length);
  out += request.substr(0, parsed.headerEnd);
  for (const ConfigElement &element : parsed.elements) {
    out += request.substr(element.begin, element.end - element.begin);
    out += valueKey;
    // Going down from the last byte puts byte 0 in the last two digits: bytes 34 12 come out as
    // "1234".
    for (uint64_t i = element.width; i-- > 0;) {
      appendConfigHex(out, block[element.offset + i], 2);
    }
  }
  *config = std::move(out);
  *progress = request.size();
  return EFI_SUCCESS;
}

EFI_STATUS configToBlockText(ConfigText response, uint8_t *block, uint64_t *blockSize, size_t *progress) {
  Parsed parsed = parse(response, true);
  if (parsed.status != EFI_SUCCESS) {
    *progress = parsed.errorAt;
    return parsed.status;
  }
  const ConfigElement *firstOutside = nullptr;
  uint64_t needed = 0;
  for (const ConfigElement &element : parsed.elements) {
    uint64_t end = element.offset + element.width;
    // A sum that wraps past 64 bits counts as UINT64_MAX, so it cannot pass for a small size.
    needed = std::max(needed, end < element.offset ? UINT64_MAX : end);
    if (firstOutside == nullptr && !fits(element, *blockSize)) {
      firstOutside = &element;
    }
  }
  if (firstOutside != nullptr) {
    *progress = firstOutside->begin;
    *blockSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (const ConfigElement &element : parsed.elements) {
    configNumberToBytes(response, element.valueBegin, element.valueEnd, block + element.offset, element.width);
  }
  // The parser refuses a WIDTH of 0, so with an element present needed is at least 1. Elements at
  // 0 and 4, each 2 wide, give needed 6 and a last index of 5.
  if (!parsed.elements.empty()) {
    *blockSize = needed - 1;
  }
  *progress = response.size();
  return EFI_SUCCESS;
}

EFI_STATUS getAltConfigText(ConfigText response, const AltConfigSelector &selector, std::u16string *result) {
  for (const ConfigSection &section : parseConfigSections(response)) {
    const ConfigHeader &header = section.header;
    if (selector.guid && !(header.guid && sameGuid(*header.guid, *selector.guid))) {
      continue;
    }
    if (selector.name && header.name != selector.name) {
      continue;
    }
    if (selector.path && header.path != selector.path) {
      continue;
    }
    // Two empty optionals compare equal, so a selector without a store takes a section without
    // ALTCFG.
    if (section.altCfg != selector.store) {
      continue;
    }
    std::u16string out(response.substr(header.begin, header.end - header.begin));
    out += response.substr(section.bodyBegin, section.end - section.bodyBegin);
    *result = std::move(out);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace sim
