// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "board_hardware.h"

#include <algorithm>

namespace sim {

BoardHardware::BoardHardware(const BoardConfig &board)
    : tscHz_(board.tscHz),
      cpuidTsc_(board.cpuidTsc),
      pmTimer_(bus_.clock(), kPmTimerPort, board.pmTimerStart, board.pmTimerFrozen),
      pcie_(board.pmControl) {
  if (board.chipPort) {
    chip_ = std::make_unique<ChipF81216A>(*board.chipPort, board.chipId1, board.chipId2);
    bus_.attach(chip_.get());
    uarts_ = std::make_unique<Uart16550Bank>(*chip_);
    bus_.attach(uarts_.get());
  }
  bus_.attach(&pmTimer_);
}

void BoardHardware::reset(const BoardConfig &board) {
  bus_.reset();
  if (chip_) {
    chip_->powerOn();
    uarts_->powerOn();
  }
  pcie_ = PciExpressConfig(board.pmControl);
}

uint64_t BoardHardware::timeStamp() {
  bus_.clock().advance(kTimeStampReadNanoseconds);
  unsigned __int128 ticks = static_cast<unsigned __int128>(bus_.clock().nanoseconds()) * tscHz_ / 1000000000u;
  return static_cast<uint64_t>(ticks);
}

// Leaf 0: the highest basic leaf, 0x15 with the counter's leaf and 0x0D
// (as processors without it have) otherwise, and the vendor text
// "GenuineIntel" in EBX, EDX, ECX. Leaf 0x0D: the x87, SSE and AVX state
// components and their save area's size. Leaf 0x15: denominator,
// numerator, crystal. A leaf above the highest answers as the highest
// one, as that vendor's processors do; every other leaf reads as zeros.
void BoardHardware::cpuid(uint32_t leaf, uint32_t registers[4]) const {
  constexpr uint32_t kXsaveLeaf = 0x0D, kTscLeaf = 0x15;
  uint32_t highest = cpuidTsc_ ? kTscLeaf : kXsaveLeaf;
  leaf = std::min(leaf, highest);
  registers[0] = registers[1] = registers[2] = registers[3] = 0;
  if (leaf == 0) {
    registers[0] = highest;
    registers[1] = 0x756E6547;  // "Genu"
    registers[3] = 0x49656E69;  // "ineI"
    registers[2] = 0x6C65746E;  // "ntel"
  } else if (leaf == kXsaveLeaf) {
    registers[0] = 0x7;    // x87, SSE, AVX
    registers[1] = 0x340;  // bytes of the save area for the enabled ones
    registers[2] = 0x340;  // and for all of them
  } else if (leaf == kTscLeaf) {
    registers[0] = cpuidTsc_->denominator;
    registers[1] = cpuidTsc_->numerator;
    registers[2] = cpuidTsc_->crystalHz;
  }
}

}  // namespace sim
