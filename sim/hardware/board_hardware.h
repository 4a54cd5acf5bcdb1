// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board's hardware as the images reach it through their port and
// processor layer: the port bus with the chip (when the board has one) and
// its UARTs and the PM timer, the PCI Express configuration space, and the time-stamp
// counter, which runs on the bus's virtual clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "chip_f81216a.h"
#include "chipset.h"
#include "io_bus.h"
#include "sim/board_config.h"
#include "uart_16550.h"

namespace sim {

class BoardHardware {
 public:
  explicit BoardHardware(const BoardConfig &board);
  BoardHardware(const BoardHardware &) = delete;
  BoardHardware &operator=(const BoardHardware &) = delete;

  IoBus &bus() { return bus_; }
  ChipF81216A *chip() { return chip_.get(); }
  // The chip's UARTs on the bus; null without a chip.
  Uart16550Bank *uarts() { return uarts_.get(); }
  PmTimer &pmTimer() { return pmTimer_; }
  PciExpressConfig &pcie() { return pcie_; }
  // Reading the counter takes virtual time, as the instruction does.
  uint64_t timeStamp();
  // CPUID of `leaf` as the board's processor answers it, into EAX, EBX,
  // ECX and EDX; it takes no virtual time.
  void cpuid(uint32_t leaf, uint32_t registers[4]) const;
  // The board as at power-on: the chip's and the PM function's registers,
  // time 0, no accesses traced.
  void reset(const BoardConfig &board);

 private:
  uint64_t tscHz_;
  std::optional<CpuidTsc> cpuidTsc_;
  IoBus bus_;
  std::unique_ptr<ChipF81216A> chip_;
  std::unique_ptr<Uart16550Bank> uarts_;
  PmTimer pmTimer_;
  PciExpressConfig pcie_;
};

}  // namespace sim
