// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's S3 save-state protocol (EFI_S3_SAVE_STATE_PROTOCOL, PI
// volume 5), offered on boards that have it: the platform's own boot-script
// writer, whose table the platform replays on resume. Write appends a
// record; Insert puts one before or after a position; Label finds or
// creates a named position; Compare orders two positions. The records are
// kept in order and laid out as a PI boot-script table (header record
// through end record, see save_state_table.h). Write and Insert read the
// opcode's arguments as variable arguments of the firmware's calling
// convention. The table holds the writes, read-writes, stall and the two
// dispatch opcodes in widths of 8 to 64 bits; the other opcodes and the
// FIFO and fill widths are refused with EFI_UNSUPPORTED. A position is an
// opaque number given to each record and label; labels take no bytes in
// the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_protocols.h"
#include "save_state_table.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"

namespace sim {

// One call of Write or Insert as the protocol understood it.
struct SaveStateCall {
  int image = 0;
  uint16_t opcode = 0;
  EFI_STATUS status = 0;
};

class S3SaveState {
 public:
  explicit S3SaveState(ImageTable &images);
  S3SaveState(const S3SaveState &) = delete;
  S3SaveState &operator=(const S3SaveState &) = delete;

  EFI_S3_SAVE_STATE_PROTOCOL *protocol() { return &slot_.protocol; }
  // The table as the platform replays it.
  std::vector<uint8_t> table() const;
  const std::vector<SaveStateCall> &calls() const { return calls_; }

  // A fault for tests: Write and Insert refuse every record with this
  // status and keep nothing.
  std::optional<EFI_STATUS> refuseWith;

  // An empty table, no calls, no faults.
  void reset();

 private:
  using Slot = ProtocolSlot<EFI_S3_SAVE_STATE_PROTOCOL, S3SaveState>;
  struct Entry {
    uint64_t position;
    std::vector<uint8_t> bytes;  // empty for a label
    std::optional<std::string> label;
  };
  static EFI_STATUS EFIAPI writeThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, UINT16 opcode, ...);
  static EFI_STATUS EFIAPI insertThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, BOOLEAN before,
                                       EFI_S3_BOOT_SCRIPT_POSITION *position, UINT16 opcode, ...);
  static EFI_STATUS EFIAPI labelThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, BOOLEAN before, BOOLEAN create,
                                      EFI_S3_BOOT_SCRIPT_POSITION *position, const CHAR8 *label);
  static EFI_STATUS EFIAPI compareThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, EFI_S3_BOOT_SCRIPT_POSITION first,
                                        EFI_S3_BOOT_SCRIPT_POSITION second, UINTN *relative);
  // Write and Insert after their arguments are started: the record goes
  // before or after the position (at the table's end for Write, which has
  // none), and the call is counted.
  static EFI_STATUS store(const EFI_S3_SAVE_STATE_PROTOCOL *self, BOOLEAN before, EFI_S3_BOOT_SCRIPT_POSITION *position,
                          uint16_t opcode, __builtin_ms_va_list &args);
  // Reads the opcode's arguments into a record's bytes.
  EFI_STATUS decode(uint16_t opcode, __builtin_ms_va_list &args, std::vector<uint8_t> *bytes);
  // Where an entry goes: before or after the position given, or at the
  // table's start (before) or end (after) without one. Null when the
  // position is not one of the table's.
  std::optional<size_t> insertionIndex(bool before, const EFI_S3_BOOT_SCRIPT_POSITION *position) const;
  std::optional<size_t> indexOf(EFI_S3_BOOT_SCRIPT_POSITION position) const;
  EFI_STATUS add(uint16_t opcode, EFI_STATUS status);
  EFI_S3_BOOT_SCRIPT_POSITION place(size_t index, Entry entry);

  ImageTable &images_;
  Slot slot_{this};
  std::vector<Entry> entries_;
  uint64_t nextPosition_ = 1;
  std::vector<SaveStateCall> calls_;
};

}  // namespace sim
