// SPDX-License-Identifier: BSD-2-Clause-Patent
// Chipset models: the ACPI power-management timer on the port bus and the
// memory-mapped PCI Express configuration space of bus 0, device 31,
// function 2, whose registers 0x40 (PM base) and 0x44 (PM control) the
// frequency measurement uses.
#pragma once

#include <array>
#include <cstdint>

#include "io_bus.h"

namespace sim {

constexpr uint64_t kPmTimerHz = 3579545;
// The timer's port: offset 8 of the ACPI power-management I/O block at 0x1800.
constexpr uint16_t kPmTimerPort = 0x1808;

class PmTimer : public PortDevice {
 public:
  PmTimer(VirtualClock &clock, uint16_t port, uint32_t startTicks, bool frozen)
      : clock_(clock), port_(port), start_(startTicks), frozen_(frozen) {}
  bool claims(uint16_t port) const override { return port >= port_ && port < port_ + 4; }
  uint32_t read(uint16_t port, uint8_t width) override;
  void write(uint16_t, uint8_t, uint32_t) override {}
  // The 24-bit count at a given virtual time.
  uint32_t ticksAt(uint64_t nanoseconds) const;

 private:
  VirtualClock &clock_;
  uint16_t port_;
  uint32_t start_;
  bool frozen_;
};

class PciExpressConfig {
 public:
  static constexpr uint64_t kBase = 0xE0000000;
  static constexpr uint64_t kPmFunctionOffset = (31u << 15) | (2u << 12);

  explicit PciExpressConfig(uint8_t pmControl);
  bool covers(uint64_t address) const { return address >= kBase && address < kBase + (256ull << 20); }
  uint32_t read(uint64_t address, uint8_t width) const;
  void write(uint64_t address, uint8_t width, uint32_t value);
  uint32_t pmBase() const;
  uint8_t pmControl() const { return pmFunction_[0x44]; }
  unsigned writes() const { return writes_; }

 private:
  std::array<uint8_t, 4096> pmFunction_{};
  unsigned writes_ = 0;
};

}  // namespace sim
