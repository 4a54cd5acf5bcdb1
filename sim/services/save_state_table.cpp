// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "save_state_table.h"

#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"

namespace sim {

namespace {

// Turns save-state records into boot-script bytes and back. saveStateRecordBytes encodes one
// record, saveStateTableBytes frames a list of encoded records with a header and an end record,
// and parseSaveStateTable walks such a table and rebuilds the records. Both directions sort
// opcodes with the same two predicates and use the same field offsets, so a change to a record's
// layout has to be made on both sides. The functions share no state.
bool isWrite(uint16_t opcode) {
  return opcode == kSaveStateIoWrite || opcode == kSaveStateMemWrite || opcode == kSaveStatePciConfigWrite;
}
bool isReadWrite(uint16_t opcode) {
  return opcode == kSaveStateIoReadWrite || opcode == kSaveStateMemReadWrite || opcode == kSaveStatePciConfigReadWrite;
}

// Starts a record as zeroed bytes with opcode and length filled in; the caller stores the other
// fields. The length goes into one byte, so a caller must not ask for more than 255.
std::vector<uint8_t> head(uint16_t opcode, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  storeLe(bytes.data() + kScriptRecordOpcode, opcode, 2);
  bytes[kScriptRecordLength] = static_cast<uint8_t>(length);
  return bytes;
}

// Builds the failure from a fresh result, so ok stays false and records read before the fault are
// not handed out.
ParsedSaveStateTable refuse(const std::string &why, size_t offset) {
  ParsedSaveStateTable parsed;
  parsed.error = why + " at offset " + std::to_string(offset);
  return parsed;
}

}  // namespace

std::optional<std::vector<uint8_t>> saveStateRecordBytes(const SaveStateRecord &record) {
  size_t unit = saveStateUnit(record.width);
  std::vector<uint8_t> bytes;
  if (isWrite(record.opcode)) {
    // The data must be exactly count units: width code 2 with a count of 3 needs 4 * 3 = 12 bytes.
    // The length limit is tested before head runs, because head would keep only the low byte of a
    // longer length.
    if (record.data.size() != unit * record.count || kScriptIoWriteHeadLength + record.data.size() > 255) {
      return std::nullopt;
    }
    bytes = head(record.opcode, kScriptIoWriteHeadLength + record.data.size());
    storeLe(&bytes[kScriptIoWriteWidth], record.width, 4);
    storeLe(&bytes[kScriptIoWriteCount], record.count, 4);
    storeLe(&bytes[kScriptIoWriteAddress], record.address, 8);
    std::copy(record.data.begin(), record.data.end(), bytes.begin() + kScriptIoWriteHeadLength);
  } else if (isReadWrite(record.opcode)) {
    // A read-write stores no count: it is one unit of data followed by one unit of mask, so width
    // code 1 takes 2 + 2 bytes.
    if (record.data.size() != unit || record.mask.size() != unit) {
      return std::nullopt;
    }
    bytes = head(record.opcode, kScriptReadWriteHeadLength + 2 * unit);
    storeLe(&bytes[kScriptReadWriteWidth], record.width, 4);
    storeLe(&bytes[kScriptReadWriteAddress], record.address, 8);
    std::copy(record.data.begin(), record.data.end(), bytes.begin() + kScriptReadWriteHeadLength);
    std::copy(record.mask.begin(), record.mask.end(), bytes.begin() + kScriptReadWriteHeadLength + unit);
  } else if (record.opcode == kSaveStateStall || record.opcode == kSaveStateDispatch) {
    bytes = head(record.opcode, kScriptOneValueLength);
    storeLe(&bytes[kScriptValue], record.address, 8);
  } else if (record.opcode == kSaveStateDispatch2) {
    bytes = head(record.opcode, kScriptTwoValueLength);
    storeLe(&bytes[kScriptValue], record.address, 8);
    storeLe(&bytes[kScriptSecondValue], record.context, 8);
  } else {
    return std::nullopt;
  }
  return bytes;
}

std::vector<uint8_t> saveStateTableBytes(const std::vector<std::vector<uint8_t>> &records) {
  std::vector<uint8_t> table = head(kScriptHeaderOpcode, kScriptHeaderLength);
  for (const std::vector<uint8_t> &record : records) {
    table.insert(table.end(), record.begin(), record.end());
  }
  std::vector<uint8_t> end = head(kScriptEndOpcode, kScriptEndLength);
  table.insert(table.end(), end.begin(), end.end());
  // The total is known only once the end record is in, so this field is filled last. With no
  // records it is 13 + 3 = 16.
  storeLe(&table[kScriptHeaderTableLength], table.size(), 4);
  return table;
}

ParsedSaveStateTable parseSaveStateTable(const uint8_t *bytes, size_t size) {
  // The null and size tests come first, so the header fields are read only from a span that holds
  // them.
  if (bytes == nullptr || size < kScriptHeaderLength || le16(bytes + kScriptRecordOpcode) != kScriptHeaderOpcode ||
      bytes[kScriptRecordLength] != kScriptHeaderLength) {
    return refuse("table does not begin with a header record (opcode 0x00AA, length 13)", 0);
  }
  if (le32(bytes + kScriptHeaderTableLength) != size) {
    return refuse("header gives a table length of " + std::to_string(le32(bytes + kScriptHeaderTableLength)) +
                      " for a table of " + std::to_string(size) + " bytes",
                  kScriptHeaderTableLength);
  }
  ParsedSaveStateTable parsed;
  size_t offset = kScriptHeaderLength;
  for (;;) {
    // Each step adds a length already checked against the bytes left, so offset never passes size
    // and this subtraction cannot wrap.
    if (size - offset < kScriptRecordHeadLength) {
      return refuse("table has no end record", offset);
    }
    const uint8_t *at = bytes + offset;
    SaveStateRecord record;
    record.offset = static_cast<uint32_t>(offset);
    record.opcode = le16(at + kScriptRecordOpcode);
    size_t length = at[kScriptRecordLength];
    // Every read of a field below relies on this check to stay inside the span.
    if (length > size - offset) {
      return refuse("record length " + std::to_string(length) + " runs past the end of the table", offset);
    }
    if (record.opcode == kScriptEndOpcode) {
      if (length != kScriptEndLength || offset + length != size) {
        return refuse("end record of length " + std::to_string(length) + " is not the table's last 3 bytes", offset);
      }
      break;
    }
    bool fits = false;
    if (isWrite(record.opcode) && length >= kScriptIoWriteHeadLength) {
      record.width = le32(at + kScriptIoWriteWidth);
      record.count = le32(at + kScriptIoWriteCount);
      record.address = le64(at + kScriptIoWriteAddress);
      // The product is taken in 64 bits, where 8 times the largest 32-bit count still fits; a
      // wrapped product could make a huge count match a short record.
      fits = uint64_t{saveStateUnit(record.width)} * record.count == length - kScriptIoWriteHeadLength;
      record.data.assign(at + kScriptIoWriteHeadLength, at + length);
    } else if (isReadWrite(record.opcode) && length >= kScriptReadWriteHeadLength) {
      record.width = le32(at + kScriptReadWriteWidth);
      record.address = le64(at + kScriptReadWriteAddress);
      size_t unit = saveStateUnit(record.width);
      fits = length == kScriptReadWriteHeadLength + 2 * unit;
      // The two copies take their size from the record's own width, so they wait until the length
      // proves that both units are there.
      if (fits) {
        record.data.assign(at + kScriptReadWriteHeadLength, at + kScriptReadWriteHeadLength + unit);
        record.mask.assign(at + kScriptReadWriteHeadLength + unit, at + length);
      }
    } else if (record.opcode == kSaveStateStall || record.opcode == kSaveStateDispatch) {
      fits = length == kScriptOneValueLength;
      record.address = fits ? le64(at + kScriptValue) : 0;
    } else if (record.opcode == kSaveStateDispatch2) {
      fits = length == kScriptTwoValueLength;
      record.address = fits ? le64(at + kScriptValue) : 0;
      record.context = fits ? le64(at + kScriptSecondValue) : 0;
    } else {
      return refuse("unsupported opcode " + hexValue(record.opcode, 4), offset);
    }
    // saveStateUnit looks only at the low two bits of a width, so a larger code could pass the
    // length test; it is refused here. Opcodes without a width keep 0. A length of 0 never fits,
    // so offset moves forward on every turn.
    if (!fits || record.width >= kSaveStatePlainWidths) {
      return refuse("record of opcode " + hexValue(record.opcode, 4) + " and length " + std::to_string(length) +
                        " does not hold its fields",
                    offset);
    }
    parsed.records.push_back(std::move(record));
    offset += length;
  }
  parsed.ok = true;
  return parsed;
}

}  // namespace sim
