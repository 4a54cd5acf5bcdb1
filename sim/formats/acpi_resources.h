// SPDX-License-Identifier: BSD-2-Clause-Patent
// A reader of ACPI resource descriptor lists as a Super I/O child hands
// them out: small items (I/O port, fixed I/O port, IRQ, dependent
// functions, end tag), large items stepped over by their length. Input
// comes from the image under test, so every step is bounded by the size
// the caller knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct AcpiIoPort {
  uint16_t minimum;
  uint16_t maximum;
  uint8_t alignment;  // 1 for a fixed-location descriptor
  uint8_t length;
  bool decode16;
  bool operator==(const AcpiIoPort &other) const = default;
};

// One resource set: the descriptors of a plain list, or those of one
// dependent function together with the list's common ones.
struct AcpiResourceSet {
  std::vector<AcpiIoPort> ports;
  std::vector<uint8_t> irqs;  // every IRQ the masks name
  bool operator==(const AcpiResourceSet &other) const = default;
};

struct AcpiResourceList {
  bool ok = false;
  std::string error;
  size_t size = 0;          // bytes through the end tag
  bool checksumOk = false;  // the bytes sum to 0, or the checksum byte is 0
  bool dependent = false;   // the sets come from dependent functions
  std::vector<AcpiResourceSet> sets;
};

// Reads at most `limit` bytes from `bytes`.
AcpiResourceList parseAcpiResources(const uint8_t *bytes, size_t limit);

}  // namespace sim
