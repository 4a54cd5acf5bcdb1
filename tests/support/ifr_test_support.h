// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the IFR builder and form update tests share: the emulated
// platform's pool under the driver routines linked into the tests, and
// opcode bytes as the tests spell them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "hii/ifr_builder.h"
#include "sim/firmware/nv_store.h"
#include "sim/platform.h"

namespace test {

// Bytes as configuration text: two lower-case hex digits each, in order.
std::u16string hex(const Bytes &bytes);

// While one lives, the driver's pool helpers allocate from a fresh
// platform, whose new memory holds a fill pattern and whose allocations
// can be made to fail.
class UnitPool {
 public:
  UnitPool();
  ~UnitPool();
  UnitPool(const UnitPool &) = delete;
  UnitPool &operator=(const UnitPool &) = delete;
  sim::Platform &platform() { return platform_; }
  size_t liveAllocations() { return platform_.memory().live().size(); }
  // Every later allocation fails while on.
  void failAllocations(bool on);

 private:
  sim::NvStore nv_;
  sim::Platform platform_;
  EFI_BOOT_SERVICES *saved_;
};

// A package list's header under a fixed list GUID over the packages as
// given (rawPackageList).
Bytes rawPackageList(const Bytes &packages);

// IFR opcodes as the tests write them. Questions have prompt 5, help 6 and
// question id 7; a size code 0, 1, 2, 3 stands for 1, 2, 4, 8 bytes.
// Inline, so that it is set before any table of a test that uses it.
inline const Bytes kIfrEnd = {0x29, 0x02};
// Form set with title 2, help 3 and no class GUID: 23 bytes.
Bytes formSet(const Bytes &guid);
// Form with title 4: 6 bytes.
Bytes form(uint16_t id);
// A buffer varstore: GUID, id, size, then the name bytes as given.
Bytes varStore(const Bytes &guid, uint16_t id, uint16_t size, const Bytes &name);
// Prompt, help, question id, the storage and the place in it, and
// question flags 0: 11 bytes.
Bytes questionHeader(uint16_t varStore, uint16_t place);
// One-of with minimum, maximum and step zero: 17, 20, 26 or 38 bytes.
Bytes oneOf(uint16_t varStore, uint16_t place, uint8_t sizeCode);
// Option with string 8, no flags, value type = size code, the value that
// wide.
Bytes option(uint64_t value, uint8_t type);
// Option with string `text`, the given option flags and an 8-bit value.
Bytes textOption(uint16_t text, uint8_t flags, uint8_t value);
// Checkbox with no flags: 14 bytes.
Bytes checkBox(uint16_t varStore, uint16_t place);
// Numeric with step 1.
Bytes numeric(uint16_t varStore, uint16_t place, uint8_t sizeCode, uint64_t minimum, uint64_t maximum);
// String question with minimum size 0 and no flags: 16 bytes.
Bytes stringQuestion(uint16_t varStore, uint16_t place, uint8_t maxSize);
// A forms package.
Bytes forms(const Bytes &body);

// A copy in a heap block of exactly its size, so that a read past its end
// is caught by the address sanitizer.
class ExactBytes {
 public:
  explicit ExactBytes(const Bytes &bytes);
  const uint8_t *data() const { return data_.get(); }
  uint8_t *data() { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

// The emitted bytes of a buffer, its first Position bytes.
Bytes emitted(const IFR_OPCODE_BUFFER &buffer);

// A buffer created and released with the driver's own routines.
struct OpCodeBuffer {
  OpCodeBuffer();
  ~OpCodeBuffer();
  OpCodeBuffer(const OpCodeBuffer &) = delete;
  OpCodeBuffer &operator=(const OpCodeBuffer &) = delete;
  IFR_OPCODE_BUFFER *operator->() { return buffer; }
  IFR_OPCODE_BUFFER *buffer;
};

}  // namespace test
