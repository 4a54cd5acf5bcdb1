// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "byte_builder.h"

#include <gtest/gtest.h>

namespace test {

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes leBytes(uint64_t value, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; i++) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return out;
}

Bytes le16(uint16_t value) { return leBytes(value, 2); }
Bytes le32(uint32_t value) { return leBytes(value, 4); }
void put16(Bytes &out, uint16_t value) { out = out + le16(value); }
void put32(Bytes &out, uint32_t value) { out = out + le32(value); }

Bytes guidBytes(const EFI_GUID &guid) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&guid);
  return Bytes(p, p + sizeof guid);
}

Bytes opCode(uint8_t code, bool scope, const Bytes &payload) {
  size_t length = 2 + payload.size();
  EXPECT_LE(length, 127u) << "an opcode's length has 7 bits";
  return Bytes{code, static_cast<uint8_t>(length | (scope ? 0x80 : 0x00))} + payload;
}

Bytes package(uint8_t type, const Bytes &body) {
  return le32(static_cast<uint32_t>(4 + body.size()) | (uint32_t{type} << 24)) + body;
}

Bytes packageList(const EFI_GUID &guid, const std::vector<Bytes> &packages) {
  Bytes all;
  for (const Bytes &p : packages) {
    all = all + p;
  }
  return rawPackageList(guidBytes(guid), all + kEndPackage);
}

Bytes rawPackageList(const Bytes &guid, const Bytes &packages) {
  return guid + le32(static_cast<uint32_t>(guid.size() + 4 + packages.size())) + packages;
}

}  // namespace test
