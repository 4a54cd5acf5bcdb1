// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's own S3 boot-script table, as its save-state protocol keeps
// it: the records the protocol takes, their bytes in the table (framed as
// the writer's records: u16 opcode, u8 length, header record first and end
// record last), and a strict parser over a byte span that the resume path
// and the fuzz target use; it never reads outside the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SaveStateRecord {
  uint32_t offset = 0;  // from the start of the table (parsed records)
  uint16_t opcode = 0;
  uint32_t width = 0;    // writes and read-writes
  uint32_t count = 0;    // writes: units of data
  uint64_t address = 0;  // writes and read-writes; stall: the duration; dispatch: the entry point
  uint64_t context = 0;  // dispatch 2
  std::vector<uint8_t> data;
  std::vector<uint8_t> mask;  // read-writes
};

// The unit of a width code: 1, 2, 4 or 8 bytes.
inline size_t saveStateUnit(uint32_t width) { return size_t{1} << (width & 3); }

// A record's bytes, or nothing when its opcode is not one the table holds
// or it is longer than an 8-bit length can say.
std::optional<std::vector<uint8_t>> saveStateRecordBytes(const SaveStateRecord &record);
// Header record (its TableLength field the whole table's length), the
// records' bytes in order, end record.
std::vector<uint8_t> saveStateTableBytes(const std::vector<std::vector<uint8_t>> &records);

struct ParsedSaveStateTable {
  bool ok = false;
  std::string error;  // set when ok is false, naming the offset
  std::vector<SaveStateRecord> records;
};
// Refuses a table without its header or end record, a header length other
// than the table's, an unknown opcode, and a record whose length does not
// fit its fields or runs past the span.
ParsedSaveStateTable parseSaveStateTable(const uint8_t *bytes, size_t size);

}  // namespace sim
