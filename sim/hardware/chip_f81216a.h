// SPDX-License-Identifier: BSD-2-Clause-Patent
// A model of the F81216A's configuration interface: the 0x77, 0x77 key
// enters configuration mode, 0xAA leaves it; registers below 0x30 are
// global, registers from 0x30 up are banked by the logical device selected
// in register 0x07; the data port reads 0xFF outside configuration mode.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "io_bus.h"

namespace sim {

using RegisterBank = std::array<uint8_t, 256>;

struct ChipRegisterFile {
  RegisterBank global{};
  std::map<uint8_t, RegisterBank> ldn;
  bool operator==(const ChipRegisterFile &other) const { return global == other.global && ldn == other.ldn; }
};

class ChipF81216A : public PortDevice {
 public:
  // The logical devices the chip implements: UARTs 0 to 3 and the watchdog.
  static constexpr std::array<uint8_t, 5> kLogicalDevices = {0, 1, 2, 3, 8};
  // The configuration protocol: the keys on the index port, the logical
  // device select, the chip-ID registers and the first register of a
  // logical device's bank.
  static constexpr uint8_t kEnterKey = 0x77;
  static constexpr uint8_t kExitKey = 0xAA;
  static constexpr uint8_t kLdnSelect = 0x07;
  static constexpr uint8_t kChipId1 = 0x20;
  static constexpr uint8_t kChipId2 = 0x21;
  static constexpr uint8_t kFirstBankedRegister = 0x30;

  ChipF81216A(uint16_t indexPort, uint8_t chipId1, uint8_t chipId2);

  void powerOn();
  bool claims(uint16_t port) const override { return port == indexPort_ || port == indexPort_ + 1; }
  uint32_t read(uint16_t port, uint8_t width) override;
  void write(uint16_t port, uint8_t width, uint32_t value) override;

  uint16_t indexPort() const { return indexPort_; }
  bool inConfigMode() const { return configMode_; }
  const ChipRegisterFile &registers() const { return registers_; }
  // Direct access for tests that preset a register.
  uint8_t &reg(uint8_t ldn, uint8_t index);

 private:
  uint8_t *selected(uint8_t index);

  uint16_t indexPort_;
  uint8_t chipId1_;
  uint8_t chipId2_;
  bool configMode_ = false;
  bool keyPending_ = false;
  uint8_t index_ = 0;
  ChipRegisterFile registers_;
};

}  // namespace sim
