// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulator's reader of ACPI resource lists on any bytes: it reads only
// the bytes it is given (the input is copied into a buffer of its exact
// size), a list it accepts ends in an end tag within them, and reading
// just the accepted bytes gives the same list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/formats/acpi_resources.h"

namespace {

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  sim::AcpiResourceList list = sim::parseAcpiResources(bytes.data(), bytes.size());
  if (!list.ok) {
    check(!list.error.empty());
    return 0;
  }
  check(list.size >= 2 && list.size <= size && bytes[list.size - 2] == 0x79);
  check(!list.sets.empty() && (list.dependent || list.sets.size() == 1));
  for (const sim::AcpiResourceSet &set : list.sets) {
    for (uint8_t irq : set.irqs) {
      check(irq < 16);
    }
  }
  std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(list.size));
  sim::AcpiResourceList again = sim::parseAcpiResources(prefix.data(), prefix.size());
  check(again.ok && again.size == list.size && again.sets == list.sets && again.checksumOk == list.checksumOk);
  return 0;
}
