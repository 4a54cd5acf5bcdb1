// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "s3_resume.h"

#include <cstring>

#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"
#include "sim/platform.h"
#include "sim/services/lock_box_service.h"
#include "sim/services/s3_save_state.h"

namespace sim {

namespace {

void compareBank(const RegisterBank &before, const RegisterBank &after, const std::string &where,
                 std::vector<std::string> *differences) {
  for (size_t i = 0; i < before.size(); i++) {
    if (before[i] != after[i]) {
      differences->push_back(where + " register " + hexValue(i, 2) + ": " + hexValue(before[i], 2) + " at suspend, " +
                             hexValue(after[i], 2) + " after resume");
    }
  }
}

std::vector<std::string> compare(const ChipRegisterFile &before, const ChipRegisterFile &after) {
  std::vector<std::string> differences;
  compareBank(before.global, after.global, "global", &differences);
  for (const auto &[ldn, bank] : before.ldn) {
    auto other = after.ldn.find(ldn);
    if (other == after.ldn.end()) {
      differences.push_back("logical device " + std::to_string(ldn) + " missing after resume");
      continue;
    }
    compareBank(bank, other->second, "logical device " + std::to_string(ldn), &differences);
  }
  return differences;
}

// The chip after a replay against the register file at suspend.
S3ResumeResult finishReplay(S3ResumeResult &result, const ChipF81216A &chip) {
  result.afterResume = chip.registers();
  result.leftInConfigMode = chip.inConfigMode();
  result.differences = compare(result.atSuspend, result.afterResume);
  result.match = result.replayed && result.differences.empty();
  return result;
}

// The start of a replay: the chip's register file at suspend kept, the
// chip powered on again (its reset values), the table kept.
S3ResumeResult startReplay(const uint8_t *bytes, size_t size, ChipF81216A &chip) {
  S3ResumeResult result;
  result.atSuspend = chip.registers();
  chip.powerOn();
  if (bytes != nullptr) {
    result.table.assign(bytes, bytes + size);
  }
  return result;
}

// One port write of a replayed table: to the chip where it decodes the
// port, else only counted.
void replayWrite(uint64_t address, size_t unit, uint64_t value, ChipF81216A &chip, S3ResumeResult &result) {
  if (address <= 0xFFFF && chip.claims(static_cast<uint16_t>(address))) {
    chip.write(static_cast<uint16_t>(address), static_cast<uint8_t>(unit), static_cast<uint32_t>(value));
  } else {
    result.otherPortWrites++;
  }
}

}  // namespace

S3ResumeResult replayBootScript(const uint8_t *bytes, size_t size, ChipF81216A &chip) {
  S3ResumeResult result = startReplay(bytes, size, chip);
  ParsedScript parsed = parseBootScript(bytes, size, ScriptEnd::Required);
  if (!parsed.ok) {
    result.error = parsed.error;
  } else {
    result.replayed = true;
    for (const ScriptIoWrite &write : parsed.writes) {
      // Each unit goes to the next port, as with the platform's table;
      // the FIFO widths (4 to 7) write every unit to the one port.
      size_t unit = size_t{1} << (write.width & 3);
      bool fifo = write.width >= kSaveStatePlainWidths && write.width < 2 * kSaveStatePlainWidths;
      for (size_t i = 0; i + unit <= write.data.size(); i += unit) {
        replayWrite(write.address + (fifo ? 0 : i), unit, loadLe(&write.data[i], unit), chip, result);
      }
      result.records++;
    }
  }
  return finishReplay(result, chip);
}

S3ResumeResult replaySaveStateTable(const uint8_t *bytes, size_t size, ChipF81216A &chip) {
  S3ResumeResult result = startReplay(bytes, size, chip);
  result.source = S3ResumeResult::Table::SaveState;
  ParsedSaveStateTable parsed = parseSaveStateTable(bytes, size);
  if (!parsed.ok) {
    result.error = parsed.error;
  } else {
    result.replayed = true;
    for (const SaveStateRecord &record : parsed.records) {
      size_t unit = saveStateUnit(record.width);
      if (record.opcode == kSaveStateIoWrite) {
        for (size_t i = 0; i < record.count; i++) {
          replayWrite(record.address + i * unit, unit, loadLe(&record.data[i * unit], unit), chip, result);
        }
      } else if (record.opcode == kSaveStateIoReadWrite) {
        uint64_t value = 0;
        if (record.address <= 0xFFFF && chip.claims(static_cast<uint16_t>(record.address))) {
          value = chip.read(static_cast<uint16_t>(record.address), static_cast<uint8_t>(unit));
        }
        replayWrite(record.address, unit, (value & loadLe(record.mask.data(), unit)) | loadLe(record.data.data(), unit),
                    chip, result);
      } else {
        result.otherRecords++;
      }
      result.records++;
    }
  }
  return finishReplay(result, chip);
}

S3ResumeResult s3Resume(Platform &platform) {
  S3ResumeResult refused;
  if (platform.chip() == nullptr) {
    refused.error = "no chip on the board";
    return refused;
  }
  ChipF81216A chip = *platform.chip();
  const LockBox *box = platform.lockBox().find(kScriptTableLockBox);
  if (platform.board().s3SaveState) {
    if (platform.s3SaveState().lockBoxesKept() == PlatformScriptLockBoxes::None) {
      std::vector<uint8_t> table = platform.s3SaveState().table();
      return replaySaveStateTable(table.data(), table.size(), chip);
    }
    // The writer's resume reads its table back from the lock box, whoever
    // saved what it holds.
    if (box == nullptr) {
      refused = replaySaveStateTable(nullptr, 0, chip);
      refused.error = "no boot-script table saved in the lock box";
      return refused;
    }
    return replaySaveStateTable(box->bytes.data(), box->bytes.size(), chip);
  }
  if (box == nullptr) {
    refused = replayBootScript(nullptr, 0, chip);
    refused.error = "no boot-script table saved in the lock box";
    return refused;
  }
  std::vector<uint8_t> table = box->bytes;
  // Records appended on the SMM side after locking lie past the saved
  // length; the header then gives the longer length. Such a table is
  // restored in place and read from memory, where the records are.
  if (table.size() >= kScriptHeaderTableLength + 4 && (box->attributes & kLockBoxRestoreInPlace) != 0) {
    uint64_t declared = le32(table.data() + kScriptHeaderTableLength);
    const void *base = reinterpret_cast<const void *>(box->savedFrom);
    if (declared > table.size() && platform.memory().contains(base, declared)) {
      std::memcpy(const_cast<void *>(base), table.data(), table.size());
      const uint8_t *bytes = static_cast<const uint8_t *>(base);
      table.assign(bytes, bytes + declared);
    }
  }
  return replayBootScript(table.data(), table.size(), chip);
}

}  // namespace sim
