// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "acpi_resources.h"

#include "bytes.h"

namespace sim {

namespace {

// Reads an ACPI resource descriptor list in one forward walk over its bytes. Descriptors gather in
// a common set, or in the newest alternative while a dependent function is open. The end tag is
// the one way to succeed: it checks the sum, merges the common descriptors into each alternative
// and returns. A malformed item, or a list without an end tag inside the limit, yields a result
// that holds just an error text.
constexpr uint8_t kLargeItem = 0x80;
constexpr uint8_t kIrq = 0x04;
constexpr uint8_t kStartDependent = 0x06;
constexpr uint8_t kEndDependent = 0x07;
constexpr uint8_t kIoPort = 0x08;
constexpr uint8_t kFixedIoPort = 0x09;
constexpr uint8_t kEndTag = 0x0F;

AcpiResourceList failed(std::string why) {
  AcpiResourceList list;
  list.error = std::move(why);
  return list;
}

}  // namespace

AcpiResourceList parseAcpiResources(const uint8_t *bytes, size_t limit) {
  AcpiResourceSet common;
  std::vector<AcpiResourceSet> alternatives;
  bool inDependent = false;
  bool endedDependent = false;
  size_t at = 0;
  while (true) {
    if (at >= limit) {
      return failed("no end tag within " + std::to_string(limit) + " bytes");
    }
    uint8_t tag = bytes[at];
    if (tag & kLargeItem) {
      // The three head bytes must lie inside the limit before the 16-bit length is read from them,
      // so the order of the two tests matters.
      if (at + 3 > limit || at + 3 + le16(bytes + at + 1) > limit) {
        return failed("large item at " + std::to_string(at) + " runs past the list");
      }
      at += 3 + le16(bytes + at + 1);
      continue;
    }
    // A small item packs its name in bits 3 to 6 and its length in bits 0 to 2: 0x47 gives name 8
    // and length 7, an I/O port descriptor.
    uint8_t name = (tag >> 3) & 0x0F;
    size_t length = tag & 0x07;
    if (at + 1 + length > limit) {
      return failed("item at " + std::to_string(at) + " runs past the list");
    }
    const uint8_t *data = bytes + at + 1;
    // Bound anew for each item, since adding an alternative can move the vector's elements.
    AcpiResourceSet &target = inDependent ? alternatives.back() : common;
    auto wrongLength = [&](const char *what) {
      return failed(std::string(what) + " with length " + std::to_string(length) + " at " + std::to_string(at));
    };
    switch (name) {
      case kIrq: {
        if (length != 2 && length != 3) {
          return wrongLength("IRQ descriptor");
        }
        uint16_t mask = le16(data);
        // Bit n stands for IRQ n, so mask 0x0018 adds IRQs 3 and 4.
        for (uint8_t irq = 0; irq < 16; irq++) {
          if (mask & (1u << irq)) {
            target.irqs.push_back(irq);
          }
        }
        break;
      }
      case kIoPort:
        if (length != 7) {
          return wrongLength("I/O port descriptor");
        }
        target.ports.push_back({le16(data + 1), le16(data + 3), data[5], data[6], (data[0] & 1) != 0});
        break;
      case kFixedIoPort:
        if (length != 3) {
          return wrongLength("fixed I/O port descriptor");
        }
        // A fixed port has one possible base, so minimum and maximum both take the low ten bits.
        target.ports.push_back(
            {static_cast<uint16_t>(le16(data) & 0x3FF), static_cast<uint16_t>(le16(data) & 0x3FF), 1, data[2], false});
        break;
      case kStartDependent:
        if (length > 1) {
          return wrongLength("start of a dependent function");
        }
        if (endedDependent) {
          return failed("dependent function after their end at " + std::to_string(at));
        }
        inDependent = true;
        alternatives.push_back({});
        break;
      case kEndDependent:
        if (length != 0 || !inDependent) {
          return failed("end of dependent functions without a start at " + std::to_string(at));
        }
        inDependent = false;
        endedDependent = true;
        break;
      case kEndTag: {
        if (length != 1) {
          return wrongLength("end tag");
        }
        if (inDependent) {
          return failed("end tag inside a dependent function");
        }
        AcpiResourceList list;
        list.ok = true;
        list.size = at + 2;
        uint8_t sum = 0;
        for (size_t i = 0; i < list.size; i++) {
          sum = static_cast<uint8_t>(sum + bytes[i]);
        }
        // A wrong sum clears only this flag; the list still counts as parsed.
        list.checksumOk = sum == 0 || data[0] == 0;
        list.dependent = !alternatives.empty();
        if (alternatives.empty()) {
          list.sets.push_back(common);
        }
        for (AcpiResourceSet &set : alternatives) {
          // Common descriptors go in front, including those that followed the end of the dependent
          // functions.
          set.ports.insert(set.ports.begin(), common.ports.begin(), common.ports.end());
          set.irqs.insert(set.irqs.begin(), common.irqs.begin(), common.irqs.end());
          list.sets.push_back(set);
        }
        return list;
      }
      default:
        break;  // other small items carry nothing the consumer needs
    }
    at += 1 + length;
  }
}

}  // namespace sim
