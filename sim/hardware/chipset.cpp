// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "chipset.h"

#include "sim/formats/bytes.h"

namespace sim {

// Derives the timer's count from virtual time alone, with no stored count to step, and backs one 4
// KiB page of configuration space with a byte array. Reads beyond that page give all ones and
// writes there change nothing.
uint32_t PmTimer::ticksAt(uint64_t nanoseconds) const {
  if (frozen_) {
    return start_ & 0xFFFFFF;
  }
  // The product needs 128 bits: in 64 it would overflow after about 86 minutes of virtual time.
  // 1000 ns gives 3 ticks, the fraction dropped.
  unsigned __int128 ticks = static_cast<unsigned __int128>(nanoseconds) * kPmTimerHz / 1000000000u;
  return static_cast<uint32_t>((start_ + static_cast<uint64_t>(ticks)) & 0xFFFFFF);
}

// The timer is sampled at the end of the access that reads it.
uint32_t PmTimer::read(uint16_t port, uint8_t width) {
  (void)port;
  (void)width;
  return ticksAt(clock_.nanoseconds());
}

PciExpressConfig::PciExpressConfig(uint8_t pmControl) { pmFunction_[0x44] = pmControl; }

uint32_t PciExpressConfig::read(uint64_t address, uint8_t width) const {
  uint64_t offset = address - kBase;
  if (offset < kPmFunctionOffset || offset + width > kPmFunctionOffset + pmFunction_.size()) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  }
  uint64_t at = offset - kPmFunctionOffset;
  return static_cast<uint32_t>(loadLe(&pmFunction_[at], width));
}

void PciExpressConfig::write(uint64_t address, uint8_t width, uint32_t value) {
  // Counts writes outside the page too.
  writes_++;
  uint64_t offset = address - kBase;
  if (offset < kPmFunctionOffset || offset + width > kPmFunctionOffset + pmFunction_.size()) {
    return;
  }
  uint64_t at = offset - kPmFunctionOffset;
  storeLe(&pmFunction_[at], value, width);
}

uint32_t PciExpressConfig::pmBase() const { return le32(&pmFunction_[0x40]); }

}  // namespace sim
