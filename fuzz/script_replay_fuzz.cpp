// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulator's S3 replay stands in for the resume path, which replays
// bytes it does not control: it parses or refuses any table, never reads
// outside it, and replays only tables it accepted. The same bytes go to the
// replay of the platform's own save-state table, whose records are wider.
#include <algorithm>

#include "sim/boot/s3_resume.h"
#include "sim/formats/boot_script_view.h"
#include "sim/services/save_state_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy, so that any read past the table is caught.
  std::vector<uint8_t> table(data, data + size);
  sim::ParsedScript parsed = sim::parseBootScript(table.data(), table.size());
  if (parsed.ok == !parsed.error.empty()) {
    __builtin_trap();  // accepted without error, or refused with a reason
  }
  for (const sim::ScriptIoWrite &write : parsed.writes) {
    if (write.offset + sim::kScriptIoWriteHeadLength + write.data.size() > size) {
      __builtin_trap();
    }
  }
  static sim::ChipF81216A chip(0x4E, 0x02, 0x16);
  sim::S3ResumeResult result = sim::replayBootScript(table.data(), table.size(), chip);
  if (result.replayed != parsed.ok || (result.replayed && result.records > parsed.writes.size())) {
    __builtin_trap();
  }

  sim::ParsedSaveStateTable own = sim::parseSaveStateTable(table.data(), table.size());
  if (own.ok == !own.error.empty()) {
    __builtin_trap();
  }
  for (const sim::SaveStateRecord &record : own.records) {
    // Every accepted record is laid out again to the bytes it came from.
    std::optional<std::vector<uint8_t>> bytes = sim::saveStateRecordBytes(record);
    if (!bytes || record.offset + bytes->size() > size ||
        !std::equal(bytes->begin(), bytes->end(), table.begin() + record.offset)) {
      __builtin_trap();
    }
  }
  sim::S3ResumeResult replayed = sim::replaySaveStateTable(table.data(), table.size(), chip);
  if (replayed.replayed != own.ok || replayed.records != own.records.size()) {
    __builtin_trap();
  }
  return 0;
}
