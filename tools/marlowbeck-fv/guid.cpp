// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "guid.h"

#include <cstdio>
#include <cstring>

namespace fv {

Guid Guid::at(const uint8_t *data) {
  Guid guid;
  std::memcpy(guid.bytes.data(), data, guid.bytes.size());
  return guid;
}

std::optional<Guid> Guid::parse(std::string_view text) {
  // Hex digit pairs in text order, with the byte each lands in: the first
  // three fields are stored little-endian.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Guid guid;
  size_t at = 0;
  for (int pair = 0; pair < 16; pair++) {
    if (text[at] == '-') {
      at++;
    }
    int high = digit(text[at]), low = digit(text[at + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    guid.bytes[kOrder[pair]] = uint8_t(high << 4 | low);
    at += 2;
  }
  return guid;
}

std::string Guid::text() const {
  const uint8_t *b = bytes.data();
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace fv
