// SPDX-License-Identifier: BSD-2-Clause-Patent
// The members of the configuration routing that work on text and bytes
// alone: a byte block to and from buffer elements, and the choice of one
// storage's response out of a multi-response. Each takes the whole input
// before it writes anything: a fault anywhere leaves the output as it was,
// and no byte outside the block is read or written. Positions are indexes
// into the input text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config_text.h"

namespace sim {

// The request's header and elements as they stand, each element followed
// by "&VALUE=" and its bytes of the block. A request without a header, or
// with anything but elements after it, is EFI_INVALID_PARAMETER at the "&"
// before the fault (at 0 for the header); an element that does not fit in
// the block is EFI_DEVICE_ERROR at its "&OFFSET=". Success leaves the
// position at the end of the request.
EFI_STATUS blockToConfigText(ConfigText request, const uint8_t *block, uint64_t blockSize, std::u16string *config,
                             size_t *progress);

// Each VALUE of the response into the block at its OFFSET; *blockSize
// becomes the largest index written (it stays when there is no element).
// Faults of syntax are EFI_INVALID_PARAMETER as above; when an element
// does not fit, EFI_BUFFER_TOO_SMALL at the first that does not, with
// *blockSize the size that every element needs.
EFI_STATUS configToBlockText(ConfigText response, uint8_t *block, uint64_t *blockSize, size_t *progress);

// What to take from a multi-response: each field given must match the
// header's decoded field; `store` picks an "&ALTCFG=" section, none the
// current values.
struct AltConfigSelector {
  std::optional<EFI_GUID> guid;
  std::optional<std::u16string> name;
  std::optional<std::vector<uint8_t>> path;
  std::optional<uint16_t> store;
};
// The first matching section, its header text and its elements as they
// stand; EFI_NOT_FOUND when none matches.
EFI_STATUS getAltConfigText(ConfigText response, const AltConfigSelector &selector, std::u16string *result);

}  // namespace sim
