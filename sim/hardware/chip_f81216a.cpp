// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "chip_f81216a.h"

#include <algorithm>

namespace sim {

ChipF81216A::ChipF81216A(uint16_t indexPort, uint8_t chipId1, uint8_t chipId2)
    : indexPort_(indexPort), chipId1_(chipId1), chipId2_(chipId2) {
  powerOn();
}

// Power-on state of the model: everything zero but the chip ID.
void ChipF81216A::powerOn() {
  configMode_ = false;
  keyPending_ = false;
  index_ = 0;
  registers_.global = {};
  registers_.global[kChipId1] = chipId1_;
  registers_.global[kChipId2] = chipId2_;
  // The banks are cleared in place: a replay powers the chip on every time.
  std::erase_if(registers_.ldn, [](const auto &bank) {
    return std::find(kLogicalDevices.begin(), kLogicalDevices.end(), bank.first) == kLogicalDevices.end();
  });
  for (uint8_t ldn : kLogicalDevices) {
    registers_.ldn[ldn] = RegisterBank{};
  }
}

uint8_t &ChipF81216A::reg(uint8_t ldn, uint8_t index) {
  if (index < kFirstBankedRegister) {
    return registers_.global[index];
  }
  return registers_.ldn[ldn][index];
}

// Registers of a logical device the chip does not implement read 0xFF and
// ignore writes.
uint8_t *ChipF81216A::selected(uint8_t index) {
  if (index < kFirstBankedRegister) {
    return &registers_.global[index];
  }
  auto bank = registers_.ldn.find(registers_.global[kLdnSelect]);
  return bank == registers_.ldn.end() ? nullptr : &bank->second[index];
}

uint32_t ChipF81216A::read(uint16_t port, uint8_t width) {
  (void)width;
  if (port == indexPort_ || !configMode_) {
    return 0xFF;
  }
  uint8_t *cell = selected(index_);
  return cell ? *cell : 0xFF;
}

void ChipF81216A::write(uint16_t port, uint8_t width, uint32_t value) {
  (void)width;
  uint8_t byte = static_cast<uint8_t>(value);
  if (port == indexPort_) {
    if (!configMode_) {
      if (byte == kEnterKey && keyPending_) {
        configMode_ = true;
        keyPending_ = false;
      } else {
        keyPending_ = byte == kEnterKey;
      }
      return;
    }
    if (byte == kExitKey) {
      configMode_ = false;
      return;
    }
    index_ = byte;
    return;
  }
  if (!configMode_) {
    keyPending_ = false;  // the two keys must be consecutive index writes
    return;
  }
  // The chip ID registers are read-only.
  if (index_ == kChipId1 || index_ == kChipId2) {
    return;
  }
  if (uint8_t *cell = selected(index_)) {
    *cell = byte;
  }
}

}  // namespace sim
