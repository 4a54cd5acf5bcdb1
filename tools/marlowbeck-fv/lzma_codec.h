// SPDX-License-Identifier: BSD-2-Clause-Patent
// The .lzma ("alone") streams of LZMA GUID-defined sections: a properties
// byte, the u32 dictionary size and the u64 decoded size, then the data.
#pragma once

#include "bytes.h"

namespace fv {

constexpr size_t kLzmaHeaderSize = 13;
constexpr size_t kLzmaDictionarySize = 1;  // u32
constexpr size_t kLzmaDecodedSize = 5;     // u64; all ones when unknown

// The decoded bytes; refuses a stream that does not decode, whose decoded
// size is unknown or over maxDecoded, or that does not end where it says.
Bytes lzmaDecode(const uint8_t *data, size_t size, size_t maxDecoded);

// Codes input with the given properties byte and dictionary size; the
// header holds the decoded size and the data has no end marker, as a
// decoder that takes its size from the header expects.
Bytes lzmaEncode(const Bytes &input, uint8_t properties, uint32_t dictionarySize);

}  // namespace fv
