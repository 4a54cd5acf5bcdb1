// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a boot must leave in the chip's registers, computed without the
// driver: the register-init table, the hook pass over the device table and
// the board pass over the board resource table, applied in that order to a
// small model of the chip's register file. Every number of the built-in
// data is spelled out here, not taken from the driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/hardware/chip_f81216a.h"

namespace test {

// One row of the device table, with the fields the programming reads.
struct DeviceRow {
  uint8_t chipIndex;
  uint8_t type;
  uint8_t instance;
  uint8_t mode;
  uint8_t ldn;
  uint8_t state;
};

using RegisterTable = std::vector<std::pair<uint8_t, uint8_t>>;

struct ChipProgram {
  RegisterTable registerTable;
  std::vector<DeviceRow> devices;
  std::optional<std::vector<uint8_t>> boardTable;
  uint8_t chipIndex = 0;  // of the chip row that answered
};

// The default image's data: the default register-init table and the
// built-in device table.
RegisterTable defaultRegisterTable();
std::vector<DeviceRow> builtInDevices();
ChipProgram defaultProgram(std::optional<std::vector<uint8_t>> boardTable = std::nullopt);

// Applies (row, mode, state) triples, ended by a row byte of 0xFF or by the
// end of the list, as the device-overrides test image does before the
// device passes.
void applyOverrides(std::vector<DeviceRow> &devices, const std::vector<uint8_t> &triples);

// The register file a boot must leave on a chip whose registers were
// `initial` when the driver started.
sim::ChipRegisterFile expectedRegisterFile(const ChipProgram &program, sim::ChipRegisterFile initial);
// The register file of a chip at power-on.
sim::ChipRegisterFile powerOnRegisterFile();

// One line per register that differs, naming the register.
std::vector<std::string> registerFileDifferences(const sim::ChipRegisterFile &expected,
                                                 const sim::ChipRegisterFile &actual);

}  // namespace test
