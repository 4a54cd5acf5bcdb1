// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "expected_chip.h"

#include <cstdio>

namespace test {

namespace {

// The chip: registers below 0x30 are global, those from 0x30 up belong to
// the logical device that register 0x07 selects; the chip ID registers 0x20
// and 0x21 cannot be written; a logical device the chip lacks reads 0xFF
// and ignores writes.
class RegisterFileModel {
 public:
  explicit RegisterFileModel(sim::ChipRegisterFile file) : file_(std::move(file)) {}

  void write(uint8_t reg, uint8_t value) {
    if (reg < 0x30) {
      if (reg != 0x20 && reg != 0x21) {
        file_.global[reg] = value;
      }
      return;
    }
    auto bank = file_.ldn.find(file_.global[0x07]);
    if (bank != file_.ldn.end()) {
      bank->second[reg] = value;
    }
  }

  uint8_t read(uint8_t reg) const {
    if (reg < 0x30) {
      return file_.global[reg];
    }
    auto bank = file_.ldn.find(file_.global[0x07]);
    return bank == file_.ldn.end() ? 0xFF : bank->second[reg];
  }

  const sim::ChipRegisterFile &file() const { return file_; }

 private:
  sim::ChipRegisterFile file_;
};

// The board resource table as the driver walks it: a record ends the walk
// when it is the end record (kind 0xFF), when its length byte is below 2 or
// when its two head bytes do not lie within the table; a field is read
// only when it lies within both the table and the record's own length.
class BoardWalk {
 public:
  explicit BoardWalk(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

  bool endsWalk(size_t at) const { return at + 2 > bytes_.size() || bytes_[at] == 0xFF || bytes_[at + 1] < 2; }
  bool has(size_t at, size_t count) const { return at + count <= bytes_.size() && count <= bytes_[at + 1]; }
  uint8_t kind(size_t at) const { return bytes_[at]; }
  uint8_t byte(size_t at, size_t field) const { return bytes_[at + field]; }
  size_t next(size_t at) const { return at + bytes_[at + 1]; }

  // The device record for (type, instance), searched from the table's start.
  std::optional<size_t> findDevice(uint8_t type, uint8_t instance) const {
    for (size_t at = 0; !endsWalk(at); at = next(at)) {
      if (kind(at) == 0x00 && has(at, 4) && byte(at, 2) == type && byte(at, 3) == instance) {
        return at;
      }
    }
    return std::nullopt;
  }

  // The records of the block that starts at `header`, after the header.
  std::vector<size_t> blockRecords(size_t header) const {
    std::vector<size_t> records;
    for (size_t at = next(header); !endsWalk(at) && kind(at) != 0x00; at = next(at)) {
      records.push_back(at);
    }
    return records;
  }

 private:
  const std::vector<uint8_t> &bytes_;
};

struct Hook {
  uint8_t type;
  uint8_t instance;
  uint8_t ldn;
};
// UART instance 0 is logical device 0, the watchdog logical device 8.
const Hook kHooks[] = {{0x01, 0, 0}, {0x12, 0, 8}};

DeviceRow *findRow(std::vector<DeviceRow> &devices, uint8_t chipIndex, uint8_t type, uint8_t instance) {
  for (DeviceRow &row : devices) {
    if (row.chipIndex == chipIndex && row.type == type && row.instance == instance) {
      return &row;
    }
  }
  return nullptr;
}

// Each COM-mode record of the UART's block with flag 1 selects the row's
// logical device and sets bit 4 of register 0xF0 for a default of 1 (RS485)
// or clears it, keeping the other bits.
void applyComModes(RegisterFileModel &chip, const BoardWalk &board, size_t header, const DeviceRow &row) {
  for (size_t at : board.blockRecords(header)) {
    if (board.kind(at) != 0x02 || !board.has(at, 4) || board.byte(at, 2) != 1) {
      continue;
    }
    chip.write(0x07, row.ldn);
    uint8_t value = chip.read(0xF0) & 0xEF;
    if (board.byte(at, 3) == 1) {
      value |= 0x10;
    }
    chip.write(0xF0, value);
  }
}

void compareBank(const sim::RegisterBank &expected, const sim::RegisterBank &actual, const std::string &where,
                 std::vector<std::string> *differences) {
  for (size_t i = 0; i < expected.size(); i++) {
    if (expected[i] != actual[i]) {
      char line[112];
      std::snprintf(line, sizeof line, "%s register 0x%02zX: expected 0x%02X, chip has 0x%02X", where.c_str(), i,
                    expected[i], actual[i]);
      differences->push_back(line);
    }
  }
}

}  // namespace

RegisterTable defaultRegisterTable() {
  return {{0x07, 0x00}, {0x25, 0x01}, {0x27, 0x10}, {0x30, 0x01}, {0x60, 0x03}, {0x61, 0xE8},
          {0x70, 0x03}, {0x07, 0x01}, {0x30, 0x00}, {0x60, 0x00}, {0x61, 0x00}, {0x70, 0x00}};
}

// Chip index, type, instance, mode, LDN, state of the four built-in rows:
// UART 0 enabled, a second UART 0 row disabled, the watchdog disabled, the
// chip itself.
std::vector<DeviceRow> builtInDevices() {
  return {{0, 0x01, 0, 1, 0, 0}, {0, 0x01, 0, 0, 1, 0}, {0, 0x12, 0, 0, 0, 0}, {0, 0x7F, 0, 0, 0, 0}};
}

ChipProgram defaultProgram(std::optional<std::vector<uint8_t>> boardTable) {
  return {defaultRegisterTable(), builtInDevices(), std::move(boardTable)};
}

void applyOverrides(std::vector<DeviceRow> &devices, const std::vector<uint8_t> &triples) {
  for (size_t i = 0; i + 2 < triples.size() && triples[i] != 0xFF; i += 3) {
    devices.at(triples[i]).mode = triples[i + 1];
    devices.at(triples[i]).state = triples[i + 2];
  }
}

sim::ChipRegisterFile expectedRegisterFile(const ChipProgram &program, sim::ChipRegisterFile initial) {
  RegisterFileModel chip(std::move(initial));
  for (auto [reg, value] : program.registerTable) {
    chip.write(reg, value);
  }

  // The hook pass: the hook's LDN goes into the device's row, and a device
  // in mode 0 is switched off.
  std::vector<DeviceRow> devices = program.devices;
  for (const Hook &hook : kHooks) {
    DeviceRow *row = findRow(devices, program.chipIndex, hook.type, hook.instance);
    if (row == nullptr) {
      continue;
    }
    row->ldn = hook.ldn;
    if (row->mode == 0) {
      chip.write(0x07, hook.ldn);
      chip.write(0x30, 0x00);
    }
  }

  // The board pass: enabled UARTs of the detected chip whose block the
  // board table holds. An empty table is no table.
  if (program.boardTable && !program.boardTable->empty()) {
    BoardWalk board(*program.boardTable);
    for (const DeviceRow &row : devices) {
      if (row.chipIndex != program.chipIndex || row.mode != 1 || row.type != 0x01) {
        continue;
      }
      if (std::optional<size_t> header = board.findDevice(row.type, row.instance)) {
        applyComModes(chip, board, *header, row);
      }
    }
  }
  return chip.file();
}

sim::ChipRegisterFile powerOnRegisterFile() { return sim::ChipF81216A(0x4E, 0x02, 0x16).registers(); }

std::vector<std::string> registerFileDifferences(const sim::ChipRegisterFile &expected,
                                                 const sim::ChipRegisterFile &actual) {
  std::vector<std::string> differences;
  compareBank(expected.global, actual.global, "global", &differences);
  for (const auto &[ldn, bank] : expected.ldn) {
    auto other = actual.ldn.find(ldn);
    if (other == actual.ldn.end()) {
      differences.push_back("logical device " + std::to_string(ldn) + " missing on the chip");
      continue;
    }
    compareBank(bank, other->second, "logical device " + std::to_string(ldn), &differences);
  }
  if (actual.ldn.size() != expected.ldn.size()) {
    differences.push_back("the chip has " + std::to_string(actual.ldn.size()) + " logical devices, expected " +
                          std::to_string(expected.ldn.size()));
  }
  return differences;
}

}  // namespace test
