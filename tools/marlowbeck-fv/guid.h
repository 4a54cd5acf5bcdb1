// SPDX-License-Identifier: BSD-2-Clause-Patent
// A GUID as the 16 bytes firmware stores: Data1, Data2 and Data3
// little-endian, then Data4 in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fv {

struct Guid {
  std::array<uint8_t, 16> bytes{};

  static constexpr Guid of(uint32_t data1, uint16_t data2, uint16_t data3, std::array<uint8_t, 8> data4) {
    Guid guid;
    for (int i = 0; i < 4; i++) {
      guid.bytes[i] = uint8_t(data1 >> (8 * i));
    }
    for (int i = 0; i < 2; i++) {
      guid.bytes[4 + i] = uint8_t(data2 >> (8 * i));
      guid.bytes[6 + i] = uint8_t(data3 >> (8 * i));
    }
    for (int i = 0; i < 8; i++) {
      guid.bytes[8 + i] = data4[i];
    }
    return guid;
  }
  static Guid at(const uint8_t *data);
  // The registry form, 8-4-4-4-12 hex digits; nullopt for anything else.
  static std::optional<Guid> parse(std::string_view text);
  std::string text() const;
  bool operator==(const Guid &) const = default;
};

}  // namespace fv
