// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading the S3 boot-script table: a strict parser over a byte span (the
// resume path and the fuzz target use it; it never reads outside the
// span) and views of the writer's shared state in an emulated boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire_formats.h"

namespace sim {

class Platform;

struct ScriptIoWrite {
  uint32_t offset;  // from the start of the table
  uint32_t width;
  uint32_t count;
  uint64_t address;
  std::vector<uint8_t> data;
};

struct ParsedScript {
  bool ok = false;
  std::string error;               // set when ok is false
  uint32_t headerTableLength = 0;  // the header's TableLength field
  bool ended = false;              // an end record was found
  std::vector<ScriptIoWrite> writes;
};

// An open table (as the writer holds it before closing) has no end record;
// a saved one must end with one.
enum class ScriptEnd { Required, Optional };

// Parses header, I/O-write records and the end record. Any other opcode,
// a record that runs past the span, a record shorter than its fields, or
// (when required) a missing end record is refused with a message naming
// the offset.
ParsedScript parseBootScript(const uint8_t *bytes, size_t size, ScriptEnd end = ScriptEnd::Required);

// The writer's 16-byte state as published through the PCDs.
struct ScriptStateView {
  uint64_t address = 0;  // where the state lives
  uint64_t tableBase = 0;
  uint32_t tableLength = 0;
  uint16_t tablePages = 0;
  uint8_t closed = 0;
  uint8_t smmSide = 0;
};
// The state at address, when its 16 bytes lie in live memory.
std::optional<ScriptStateView> scriptStateAt(const Platform &platform, uint64_t address);
std::optional<ScriptStateView> dxeScriptState(const Platform &platform);
std::optional<ScriptStateView> smmScriptState(const Platform &platform);
// The state of the table an image keeps for itself where the PCDs do not
// exist (no PCD gives its address): the one of the image's one-page ACPI
// NVS allocations whose table base is the start of another ACPI NVS page
// allocation of the image; else one whose table base is 0 (a state that
// has no table yet). Defined in boot_script_state.cpp.
std::optional<ScriptStateView> privateScriptState(const Platform &platform, int image);
// The table bytes in use (header and records, no end record) of a state,
// read only when they lie in live memory.
std::vector<uint8_t> scriptTableBytes(const Platform &platform, const ScriptStateView &state);
// Parses a state's table in place from offset `from` on, the records only:
// `from` is a record boundary such as the length in use at an earlier
// read, so a table that grows by appending is read in steps that each
// cost only what was added (its bytes keep their offsets when it moves to
// larger pages). From 0 (or any offset inside the header) the whole table
// is parsed, header included. The
// table may be open: no end record is required. Offsets in the result and
// its messages count from the table's start.
ParsedScript parseScriptRecordsFrom(const Platform &platform, const ScriptStateView &state, uint32_t from);

// The records of the table the writer currently appends to (the SMM
// instance once it took over after locking, else the DXE instance).
using BootScriptRecord = ScriptIoWrite;
struct BootScriptView {
  std::optional<ScriptStateView> state;
  std::vector<BootScriptRecord> records;
  std::string error;  // set when the table in memory does not parse
};
BootScriptView viewBootScript(const Platform &platform);

}  // namespace sim
