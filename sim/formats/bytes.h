// SPDX-License-Identifier: BSD-2-Clause-Patent
// Little-endian fields of byte buffers and the hexadecimal text the
// emulator prints: every format the emulator reads or reports goes through
// these few helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The little-endian value of the n bytes (at most 8) at p.
inline uint64_t loadLe(const uint8_t *p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; i++) {
    value |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  return value;
}
inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(loadLe(p, 2)); }
inline uint32_t le32(const uint8_t *p) { return static_cast<uint32_t>(loadLe(p, 4)); }
inline uint64_t le64(const uint8_t *p) { return loadLe(p, 8); }

// Writes the low n bytes (at most 8) of value to p, least significant first.
inline void storeLe(uint8_t *p, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; i++) {
    p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Upper-case hexadecimal digits of value, at least `digits` of them.
std::string hexDigits(uint64_t value, int digits = 0);
// The same with a "0x" prefix, e.g. hexValue(0x4E, 4) is "0x004E".
std::string hexValue(uint64_t value, int digits = 0);
// Two upper-case digits per byte, no separators.
std::string hexBytes(const uint8_t *bytes, size_t size);
inline std::string hexBytes(const std::vector<uint8_t> &bytes) { return hexBytes(bytes.data(), bytes.size()); }

// The value of one hexadecimal digit of either case, or -1.
int hexDigitValue(char c);
// Appends the bytes of a text of hex digit pairs and nothing else (no
// sign, blank or "0x"); false when the text is anything else.
bool parseHexBytes(const std::string &text, std::vector<uint8_t> *bytes);

// The text with every control character written out as \u followed by
// four hex digits of its code (U+001B as \u001B): C0 controls, DEL and
// the C1 controls U+0080 to U+009F (as UTF-8), so that text from a file
// cannot drive the terminal it is shown on. Line feeds stay when
// `keepLineFeeds` is set, for text that is shown as lines.
std::string escapeControls(const std::string &text, bool keepLineFeeds = false);

}  // namespace sim
