// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chip's UARTs as 16550s on the port bus: each UART logical device
// answers at the base its registers 0x60 and 0x61 hold while register 0x30
// activates it. A byte written to the transmit register (divisor latch
// off) is sent at once; the line status always reports the transmitter
// empty and no received data. What each base sent is kept for the report.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "chip_f81216a.h"
#include "io_bus.h"

namespace sim {

class Uart16550Bank : public PortDevice {
 public:
  explicit Uart16550Bank(const ChipF81216A &chip) : chip_(chip) {}

  bool claims(uint16_t port) const override { return uartAt(port).has_value(); }
  uint32_t read(uint16_t port, uint8_t width) override;
  void write(uint16_t port, uint8_t width, uint32_t value) override;

  // The bytes transmitted, by the base they were sent at.
  const std::map<uint16_t, std::string> &output() const { return output_; }
  // The divisor each UART was last given (0: never).
  uint16_t divisor(uint8_t ldn) const;
  void powerOn();

 private:
  struct Uart {
    uint8_t ier = 0, lcr = 0, mcr = 0, scr = 0, fcr = 0, dll = 0, dlm = 0;
  };
  struct Hit {
    uint8_t ldn;
    uint16_t base;
  };
  std::optional<Hit> uartAt(uint16_t port) const;

  const ChipF81216A &chip_;
  std::map<uint8_t, Uart> uarts_;
  std::map<uint16_t, std::string> output_;
};

}  // namespace sim
