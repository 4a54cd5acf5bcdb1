// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "boot_script_view.h"

#include "bytes.h"
#include "sim/platform.h"

namespace sim {

namespace {

// Turns the boot-script table in emulated memory into a list of I/O writes. A state found through
// a PCD gives the table's base and length, liveTable checks that range against live memory, and
// parseRecords walks the records, each stepping to the next by its own length byte. Callers enter
// either at the header through parseBootScript or at a later record boundary through
// parseScriptRecordsFrom. Errors travel inside the returned result, which then carries no writes.
std::string at(size_t offset) { return " at offset " + std::to_string(offset); }

// Drops the writes read so far, so a caller never acts on part of a table; the other fields keep
// what was already read.
ParsedScript refuse(ParsedScript parsed, const std::string &why) {
  parsed.ok = false;
  parsed.error = why;
  parsed.writes.clear();
  return parsed;
}

// The table bytes in use of a state, in place, when they lie in live
// memory within the state's pages; else null.
const uint8_t *liveTable(const Platform &platform, const ScriptStateView &state) {
  const void *table = reinterpret_cast<const void *>(state.tableBase);
  // The page count is widened to 64 bits before multiplying, and the length is held to the state's
  // own pages before the memory lookup.
  if (state.tableBase == 0 || state.tableLength > uint64_t{state.tablePages} * kScriptTablePageSize ||
      !const_cast<Platform &>(platform).memory().contains(table, state.tableLength)) {
    return nullptr;
  }
  return static_cast<const uint8_t *>(table);
}

// Needs bytes to be valid for size, and offset to be a record boundary; offsets count from the
// table's start. With offset equal to size there are no records, which is a success when the end
// record is optional.
ParsedScript parseRecords(ParsedScript parsed, const uint8_t *bytes, size_t size, size_t offset, ScriptEnd end) {
  while (offset < size) {
    if (size - offset < kScriptRecordHeadLength) {
      return refuse(parsed, "record head runs past the end of the table" + at(offset));
    }
    uint16_t opcode = le16(bytes + offset + kScriptRecordOpcode);
    size_t length = bytes[offset + kScriptRecordLength];
    // A length of 0 gets past this test but is refused below for an I/O write, so the loop cannot
    // stand still.
    if (length > size - offset) {
      return refuse(parsed, "record length " + std::to_string(length) + " runs past the end of the table" + at(offset));
    }
    if (opcode == kScriptEndOpcode) {
      if (length != kScriptEndLength) {
        return refuse(parsed, "end record with length " + std::to_string(length) + at(offset));
      }
      // The end record must finish exactly at size; even one byte of padding after it is refused.
      if (offset + length != size) {
        return refuse(parsed, "bytes follow the end record" + at(offset));
      }
      parsed.ended = true;
      break;
    }
    if (opcode != kScriptIoWriteOpcode) {
      return refuse(parsed, "unsupported opcode " + hexValue(opcode, 4) + at(offset));
    }
    if (length < kScriptIoWriteHeadLength) {
      return refuse(parsed, "I/O-write record of length " + std::to_string(length) +
                                " is shorter than its 19-byte head" + at(offset));
    }
    ScriptIoWrite write;
    write.offset = static_cast<uint32_t>(offset);
    write.width = le32(bytes + offset + kScriptIoWriteWidth);
    write.count = le32(bytes + offset + kScriptIoWriteCount);
    write.address = le64(bytes + offset + kScriptIoWriteAddress);
    // The low two bits of width select units of 1, 2, 4 or 8 bytes. Width 1 with count 2 needs 4
    // data bytes, so the record length must be 19 + 4 = 23. The product is taken in 64 bits, so a
    // huge count cannot wrap round to a match.
    uint64_t unit = 1ull << (write.width & 3);
    if (unit * write.count != length - kScriptIoWriteHeadLength) {
      return refuse(parsed, "I/O-write record of length " + std::to_string(length) + " does not hold " +
                                std::to_string(write.count) + " units of " + std::to_string(unit) + " bytes" +
                                at(offset));
    }
    write.data.assign(bytes + offset + kScriptIoWriteHeadLength, bytes + offset + length);
    parsed.writes.push_back(std::move(write));
    offset += length;
  }
  if (!parsed.ended && end == ScriptEnd::Required) {
    return refuse(parsed, "table has no end record");
  }
  parsed.ok = true;
  return parsed;
}

}  // namespace

// Records are bounded by size; the header's own length field is only reported.
ParsedScript parseBootScript(const uint8_t *bytes, size_t size, ScriptEnd end) {
  ParsedScript parsed;
  if (bytes == nullptr || size < kScriptHeaderLength) {
    return refuse(parsed, "table shorter than its 13-byte header");
  }
  if (le16(bytes + kScriptRecordOpcode) != kScriptHeaderOpcode || bytes[kScriptRecordLength] != kScriptHeaderLength) {
    return refuse(parsed, "table does not begin with a header record (opcode 0x00AA, length 13)");
  }
  parsed.headerTableLength = le32(bytes + kScriptHeaderTableLength);
  return parseRecords(std::move(parsed), bytes, size, kScriptHeaderLength, end);
}

std::optional<ScriptStateView> dxeScriptState(const Platform &platform) {
  return scriptStateAt(platform, platform.pcd64(kBootScriptPcdTokenSpace, kBootScriptDxeStateToken));
}
std::optional<ScriptStateView> smmScriptState(const Platform &platform) {
  return scriptStateAt(platform, platform.pcd64(kBootScriptPcdTokenSpace, kBootScriptSmmStateToken));
}

std::vector<uint8_t> scriptTableBytes(const Platform &platform, const ScriptStateView &state) {
  const uint8_t *bytes = liveTable(platform, state);
  return bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + state.tableLength);
}

ParsedScript parseScriptRecordsFrom(const Platform &platform, const ScriptStateView &state, uint32_t from) {
  const uint8_t *bytes = liveTable(platform, state);
  if (from < kScriptHeaderLength) {
    // A table outside live memory is passed with size 0 and so comes back as shorter than its
    // header.
    return parseBootScript(bytes, bytes == nullptr ? 0 : state.tableLength, ScriptEnd::Optional);
  }
  if (bytes == nullptr) {
    return refuse(ParsedScript(), "table is not in live memory");
  }
  // An offset equal to the length in use is accepted: nothing was appended since the last read,
  // and the result is empty but ok.
  if (from > state.tableLength) {
    return refuse(ParsedScript(), "table in use is shorter than offset " + std::to_string(from));
  }
  return parseRecords(ParsedScript(), bytes, state.tableLength, from, ScriptEnd::Optional);
}

BootScriptView viewBootScript(const Platform &platform) {
  BootScriptView view;
  std::optional<ScriptStateView> smm = smmScriptState(platform);
  // The SMM state wins only once its SMM flag is set and it has a table; until then the DXE state
  // is shown.
  view.state = smm && smm->smmSide != 0 && smm->tableBase != 0 ? smm : dxeScriptState(platform);
  if (!view.state || view.state->tableBase == 0) {
    return view;
  }
  std::vector<uint8_t> bytes = scriptTableBytes(platform, *view.state);
  // Parsing works on a copy of the table; if that is empty because the table is not in live
  // memory, the view carries the header error.
  ParsedScript parsed = parseBootScript(bytes.data(), bytes.size(), ScriptEnd::Optional);
  view.records = std::move(parsed.writes);
  view.error = parsed.error;
  return view;
}

}  // namespace sim
