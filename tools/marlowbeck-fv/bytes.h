// SPDX-License-Identifier: BSD-2-Clause-Patent
// Byte buffers and the little-endian reads and writes of the layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fv {

using Bytes = std::vector<uint8_t>;

// Bytes that do not hold what their layout says, or a change they cannot
// take; the message says where and what.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline uint64_t readLe(const uint8_t *at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; i++) {
    value |= uint64_t{at[i]} << (8 * i);
  }
  return value;
}
inline uint16_t read16(const uint8_t *at) { return uint16_t(readLe(at, 2)); }
inline uint32_t read24(const uint8_t *at) { return uint32_t(readLe(at, 3)); }
inline uint32_t read32(const uint8_t *at) { return uint32_t(readLe(at, 4)); }
inline uint64_t read64(const uint8_t *at) { return readLe(at, 8); }

inline void writeLe(uint8_t *at, size_t width, uint64_t value) {
  for (size_t i = 0; i < width; i++) {
    at[i] = uint8_t(value >> (8 * i));
  }
}
inline void appendLe(Bytes &out, size_t width, uint64_t value) {
  for (size_t i = 0; i < width; i++) {
    out.push_back(uint8_t(value >> (8 * i)));
  }
}

constexpr size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

std::string hex(uint64_t value);

}  // namespace fv
