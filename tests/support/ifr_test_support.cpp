#include "ifr_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/firmware_services.h"

namespace test {

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

UnitPool::UnitPool() : platform_(sim::BoardConfig{}, &nv_), saved_(gBootServices) {
  gBootServices = platform_.systemTable()->BootServices;
}

UnitPool::~UnitPool() {
  EXPECT_TRUE(platform_.faults().empty()) << platform_.faults().front().what;
  gBootServices = saved_;
}

void UnitPool::failAllocations(bool on) {
  platform_.memory().faults().failIf =
      on ? [](const sim::Allocation &) { return true; } : std::function<bool(const sim::Allocation &)>();
}

Bytes le16(uint16_t value) { return leBytes(value, 2); }
Bytes le32(uint32_t value) { return leBytes(value, 4); }

Bytes leBytes(uint64_t value, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; i++) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return out;
}

Bytes opCode(uint8_t code, bool scope, const Bytes &payload) {
  size_t length = 2 + payload.size();
  EXPECT_LE(length, 127u) << "an opcode's length has 7 bits";
  return Bytes{code, static_cast<uint8_t>(length | (scope ? 0x80 : 0x00))} + payload;
}

Bytes package(uint8_t type, const Bytes &body) {
  size_t length = 4 + body.size();
  return Bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
               type} +
         body;
}

Bytes packageList(const Bytes &packages) {
  // 6B3C8D1E-2F40-4A51-9C62-7D8E9FA0B1C2
  const Bytes guid = {0x1E, 0x8D, 0x3C, 0x6B, 0x40, 0x2F, 0x51, 0x4A, 0x9C, 0x62, 0x7D, 0x8E, 0x9F, 0xA0, 0xB1, 0xC2};
  return guid + le32(static_cast<uint32_t>(20 + packages.size())) + packages;
}

ExactBytes::ExactBytes(const Bytes &bytes) : data_(new uint8_t[bytes.size()]), size_(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), data_.get());
}

Bytes emitted(const IFR_OPCODE_BUFFER &buffer) { return Bytes(buffer.Buffer, buffer.Buffer + buffer.Position); }

OpCodeBuffer::OpCodeBuffer() : buffer(IfrBufferCreate()) { EXPECT_NE(buffer, nullptr); }

OpCodeBuffer::~OpCodeBuffer() { IfrBufferFree(buffer); }

}  // namespace test
