// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ifr_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/firmware_services.h"
#include "sim/firmware/fault_log.h"

namespace test {

std::u16string hex(const Bytes &bytes) {
  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string out;
  for (uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

// Points the global boot services at this object's own platform. Nested pools must end in reverse
// order, since each one puts back the pointer it found.
UnitPool::UnitPool() : platform_(sim::BoardConfig{}, &nv_), saved_(gBootServices) {
  gBootServices = platform_.systemTable()->BootServices;
}

UnitPool::~UnitPool() {
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(platform_.faults().empty()) << platform_.faults().front().what;
  gBootServices = saved_;
}

void UnitPool::failAllocations(bool on) {
  // Turning failures off stores an empty std::function, which removes the predicate.
  platform_.memory().faults().failIf =
      on ? [](const sim::Allocation &) { return true; } : std::function<bool(const sim::Allocation &)>();
}

Bytes rawPackageList(const Bytes &packages) {
  // 6B3C8D1E-2F40-4A51-9C62-7D8E9FA0B1C2
  const Bytes guid = {0x1E, 0x8D, 0x3C, 0x6B, 0x40, 0x2F, 0x51, 0x4A, 0x9C, 0x62, 0x7D, 0x8E, 0x9F, 0xA0, 0xB1, 0xC2};
  return rawPackageList(guid, packages);
}

Bytes formSet(const Bytes &guid) { return opCode(0x0E, true, guid + Bytes{0x02, 0x00, 0x03, 0x00, 0x00}); }

Bytes form(uint16_t id) { return opCode(0x01, true, le16(id) + le16(4)); }

Bytes varStore(const Bytes &guid, uint16_t id, uint16_t size, const Bytes &name) {
  return opCode(0x24, false, guid + le16(id) + le16(size) + name);
}

// Prompt, help and question id are fixed at 5, 6 and 7, so two questions in one form share an id.
Bytes questionHeader(uint16_t varStore, uint16_t place) {
  return le16(5) + le16(6) + le16(7) + le16(varStore) + le16(place) + Bytes{0x00};
}

namespace {
// Codes 0 to 3 give 1, 2, 4 and 8 bytes.
size_t bytesOf(uint8_t sizeCode) { return size_t{1} << sizeCode; }
}  // namespace

Bytes oneOf(uint16_t varStore, uint16_t place, uint8_t sizeCode) {
  return opCode(0x05, true, questionHeader(varStore, place) + Bytes{sizeCode} + Bytes(3 * bytesOf(sizeCode), 0));
}

// The type also serves as the size code, so type 1 writes a two-byte value.
Bytes option(uint64_t value, uint8_t type) {
  return opCode(0x09, false, le16(8) + Bytes{0x00, type} + leBytes(value, bytesOf(type)));
}

Bytes textOption(uint16_t text, uint8_t flags, uint8_t value) {
  return opCode(0x09, false, le16(text) + Bytes{flags, 0x00, value});
}

Bytes checkBox(uint16_t varStore, uint16_t place) {
  return opCode(0x06, false, questionHeader(varStore, place) + Bytes{0x00});
}

Bytes numeric(uint16_t varStore, uint16_t place, uint8_t sizeCode, uint64_t minimum, uint64_t maximum) {
  size_t n = bytesOf(sizeCode);
  return opCode(
      0x07, false,
      questionHeader(varStore, place) + Bytes{sizeCode} + leBytes(minimum, n) + leBytes(maximum, n) + leBytes(1, n));
}

Bytes stringQuestion(uint16_t varStore, uint16_t place, uint8_t maxSize) {
  return opCode(0x1C, false, questionHeader(varStore, place) + Bytes{0x00, maxSize, 0x00});
}

Bytes forms(const Bytes &body) { return package(0x02, body); }

// The block is exactly as long as the data, with no spare capacity, so a read past the end leaves
// the allocation.
ExactBytes::ExactBytes(const Bytes &bytes) : data_(new uint8_t[bytes.size()]), size_(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), data_.get());
}

Bytes emitted(const IFR_OPCODE_BUFFER &buffer) { return Bytes(buffer.Buffer, buffer.Buffer + buffer.Position); }

OpCodeBuffer::OpCodeBuffer() : buffer(IfrBufferCreate()) { EXPECT_NE(buffer, nullptr); }

OpCodeBuffer::~OpCodeBuffer() { IfrBufferFree(buffer); }

}  // namespace test
