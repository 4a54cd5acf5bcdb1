// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCI host bridge's handle for the LPC bridge the chip sits behind: a
// PCI I/O protocol that reports the bridge's location and the handle's
// device path PciRoot(0)/Pci(device, function). The bus number is reported
// by GetLocation only; the path models a bridge on the root bus.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board_config.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/formats/standard_sio_wire.h"

namespace sim {

class PciLpcBridge {
 public:
  PciLpcBridge();
  PciLpcBridge(const PciLpcBridge &) = delete;
  PciLpcBridge &operator=(const PciLpcBridge &) = delete;

  // Takes the board's location; the path follows it.
  void reset(const PciLocation &location);
  PciIoProtocol *protocol() { return &slot_.protocol; }
  void *devicePath() { return path_.data(); }
  const std::vector<uint8_t> &devicePathBytes() const { return path_; }
  const PciLocation &location() const { return location_; }
  EFI_HANDLE handle = nullptr;

 private:
  using Slot = ProtocolSlot<PciIoProtocol, PciLpcBridge>;
  static EFI_STATUS EFIAPI getLocation(EFI_PCI_IO_PROTOCOL *self, UINTN *segment, UINTN *bus, UINTN *device,
                                       UINTN *function);
  Slot slot_{this};
  PciLocation location_;
  std::vector<uint8_t> path_;
};

}  // namespace sim
