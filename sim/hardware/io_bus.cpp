// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "io_bus.h"

namespace sim {

// Hands each port access to the first attached device that claims the port, so attach order
// settles overlaps. Time advances before the device is called, so a timer read already includes
// its own access.
PortDevice *IoBus::deviceFor(uint16_t port) const {
  for (PortDevice *device : devices_) {
    if (device->claims(port)) {
      return device;
    }
  }
  return nullptr;
}

// Ports that nothing claims read all ones, as on a real LPC bus.
uint32_t IoBus::read(uint16_t port, uint8_t width) {
  clock_.advance(kPortAccessNanoseconds);
  PortDevice *device = deviceFor(port);
  // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
  uint32_t value = device ? (device->read(port, width) & mask) : mask;
  if (tracing_) {
    trace_.push_back({false, port, value, width});
  }
  return value;
}

void IoBus::write(uint16_t port, uint8_t width, uint32_t value) {
  clock_.advance(kPortAccessNanoseconds);
  if (tracing_) {
    trace_.push_back({true, port, value, width});
  }
  if (PortDevice *device = deviceFor(port)) {
    device->write(port, width, value);
  }
}

}  // namespace sim
