// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "pci_lpc_bridge.h"

#include "sim/formats/wire_formats.h"
#include "sim/hii/hii_wire.h"

namespace sim {

// Answers location queries for one PCI function and keeps the binary device path that goes with
// it. reset() sets both from the same location, so they agree on device and function, and it
// clears the handle as well. The constructor only applies a default location; the real one needs a
// later reset().
PciLpcBridge::PciLpcBridge() { reset({}); }

void PciLpcBridge::reset(const PciLocation &location) {
  location_ = location;
  handle = nullptr;
  slot_.protocol = {};
  slot_.protocol.getLocation = getLocation;
  const uint32_t root = kPnpPciRoot;
  // Three nodes: ACPI root, PCI, end. Multi-byte values are little-endian, hence the 0 after each
  // length, and the PCI node puts function before device.
  path_ = {kAcpiPath,
           kAcpiHidNode,
           kAcpiHidNodeLength,
           0,
           static_cast<uint8_t>(root),
           static_cast<uint8_t>(root >> 8),
           static_cast<uint8_t>(root >> 16),
           static_cast<uint8_t>(root >> 24),
           0,
           0,
           0,
           0,
           kDevicePathHardwareType,
           kPciNode,
           kPciNodeLength,
           0,
           location.function,
           location.device,
           kDevicePathEndType,
           kDevicePathEndEntireSubType,
           kDevicePathNodeHeaderSize,
           0};
}

EFI_STATUS EFIAPI PciLpcBridge::getLocation(EFI_PCI_IO_PROTOCOL *self, UINTN *segment, UINTN *bus, UINTN *device,
                                            UINTN *function) {
  if (self == nullptr || segment == nullptr || bus == nullptr || device == nullptr || function == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PciLocation &location = Slot::ownerOf(reinterpret_cast<PciIoProtocol *>(self)).location_;
  *segment = 0;
  *bus = location.bus;
  *device = location.device;
  *function = location.function;
  return EFI_SUCCESS;
}

}  // namespace sim
