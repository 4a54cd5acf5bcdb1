// SPDX-License-Identifier: BSD-2-Clause-Patent
// The EFI protocol struct of a service object of the emulated firmware and
// the way back from the struct to the object. The service holds a
// ProtocolSlot as a member, fills slot.protocol with its static EFIAPI
// thunks, and installs &slot.protocol; a thunk handed This finds the object
// with ProtocolSlot::ownerOf(This). (Pattern: sim/platform.h.)
#pragma once

#include <type_traits>

namespace sim {

template <class Protocol, class Owner>
struct ProtocolSlot {
  explicit ProtocolSlot(Owner *object) : owner(object) {}
  ProtocolSlot(const ProtocolSlot &) = delete;
  ProtocolSlot &operator=(const ProtocolSlot &) = delete;

  static Owner &ownerOf(const Protocol *self) {
    static_assert(std::is_standard_layout_v<ProtocolSlot>, "the protocol struct must start the slot");
    return *reinterpret_cast<const ProtocolSlot *>(self)->owner;
  }

  Protocol protocol{};  // first, so that a pointer to it is a pointer to the slot
  Owner *owner;
};

}  // namespace sim
