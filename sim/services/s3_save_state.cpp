// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "s3_save_state.h"

#include <cstring>

#include "sim/formats/wire_formats.h"

namespace sim {

namespace {

// The last opcode PI volume 5 gives the boot script (PCI configuration 2
// poll); the ones between those this table holds and it are refused as
// not offered, any later one as not an opcode.
constexpr uint16_t kLastBootScriptOpcode = 0x10;

std::vector<uint8_t> copyOf(const void *data, size_t size) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace

S3SaveState::S3SaveState(ImageTable &images) : images_(images) { reset(); }

void S3SaveState::reset() {
  refuseWith.reset();
  entries_.clear();
  // Numbering starts at 1 because position 0 would be a null pointer, which insertionIndex() reads
  // as no position given.
  nextPosition_ = 1;
  calls_.clear();
  slot_.protocol = {};
  slot_.protocol.Write = writeThunk;
  slot_.protocol.Insert = insertThunk;
  slot_.protocol.Label = labelThunk;
  slot_.protocol.Compare = compareThunk;
}

// Labels take a place in the list so that entries can be inserted around them, but they carry no
// bytes and are left out here.
std::vector<uint8_t> S3SaveState::table() const {
  std::vector<std::vector<uint8_t>> records;
  for (const Entry &entry : entries_) {
    if (!entry.label) {
      records.push_back(entry.bytes);
    }
  }
  return saveStateTableBytes(records);
}

// Takes the variable arguments in the order and with the types the opcode calls for, then encodes
// the record. A wrong type or order here would misread every later argument. *bytes is written
// only on success.
EFI_STATUS S3SaveState::decode(uint16_t opcode, __builtin_ms_va_list &args, std::vector<uint8_t> *bytes) {
  SaveStateRecord record;
  record.opcode = opcode;
  switch (opcode) {
    case kSaveStateIoWrite:
    case kSaveStateMemWrite:
    case kSaveStatePciConfigWrite:
    case kSaveStateIoReadWrite:
    case kSaveStateMemReadWrite:
    case kSaveStatePciConfigReadWrite: {
      record.width = __builtin_va_arg(args, UINT32);  // EFI_BOOT_SCRIPT_WIDTH
      record.address = __builtin_va_arg(args, UINT64);
      // Two limits, tested in this order: a width past the known codes is invalid, while a known
      // code outside the plain widths is merely unsupported. The unit size is taken only after
      // both.
      if (record.width >= kSaveStateWidthCodes) {
        return EFI_INVALID_PARAMETER;
      }
      if (record.width >= kSaveStatePlainWidths) {
        return EFI_UNSUPPORTED;
      }
      size_t unit = saveStateUnit(record.width);
      if (opcode == kSaveStateIoWrite || opcode == kSaveStateMemWrite || opcode == kSaveStatePciConfigWrite) {
        UINTN count = __builtin_va_arg(args, UINTN);
        const VOID *buffer = __builtin_va_arg(args, VOID *);
        if (buffer == nullptr) {
          return EFI_INVALID_PARAMETER;
        }
        // Dividing the room left by the unit, instead of multiplying the count, keeps a huge count
        // from wrapping past the limit. The test must come before the copy, which reads unit *
        // count bytes from the caller. A count of 0 passes and gives empty data.
        if (count > (255 - kScriptIoWriteHeadLength) / unit) {
          return EFI_OUT_OF_RESOURCES;  // more than one record's 8-bit length can hold
        }
        record.count = static_cast<uint32_t>(count);
        record.data = copyOf(buffer, unit * count);
      } else {
        // The read-write opcodes carry no count: data and mask are one unit each.
        const VOID *data = __builtin_va_arg(args, VOID *);
        const VOID *mask = __builtin_va_arg(args, VOID *);
        if (data == nullptr || mask == nullptr) {
          return EFI_INVALID_PARAMETER;
        }
        record.data = copyOf(data, unit);
        record.mask = copyOf(mask, unit);
      }
      break;
    }
    case kSaveStateStall:
      // The stall time shares the address field, as do the entry points of the dispatch opcodes
      // below, which are stored as numbers and not called.
      record.address = __builtin_va_arg(args, UINTN);
      break;
    case kSaveStateDispatch:
      record.address = reinterpret_cast<uint64_t>(__builtin_va_arg(args, VOID *));
      break;
    case kSaveStateDispatch2:
      record.address = reinterpret_cast<uint64_t>(__builtin_va_arg(args, VOID *));
      record.context = reinterpret_cast<uint64_t>(__builtin_va_arg(args, VOID *));
      break;
    default:
      // For example, 0x10 gives EFI_UNSUPPORTED and 0x11 gives EFI_INVALID_PARAMETER.
      return opcode <= kLastBootScriptOpcode ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  std::optional<std::vector<uint8_t>> encoded = saveStateRecordBytes(record);
  if (!encoded) {
    return EFI_OUT_OF_RESOURCES;
  }
  *bytes = std::move(*encoded);
  return EFI_SUCCESS;
}

// A position is an identifier, not an index, so the current index has to be searched for. A null
// position matches nothing, as no entry has number 0.
std::optional<size_t> S3SaveState::indexOf(EFI_S3_BOOT_SCRIPT_POSITION position) const {
  for (size_t i = 0; i < entries_.size(); i++) {
    if (entries_[i].position == reinterpret_cast<uint64_t>(position)) {
      return i;
    }
  }
  return std::nullopt;
}

// Without a position the whole list is the reference: before means index 0, after means the end.
// With one, the index is that of the entry or one past it, so it can equal the list's size. An
// unknown position gives no index.
std::optional<size_t> S3SaveState::insertionIndex(bool before, const EFI_S3_BOOT_SCRIPT_POSITION *position) const {
  if (position == nullptr || *position == nullptr) {
    return before ? 0 : entries_.size();
  }
  std::optional<size_t> index = indexOf(*position);
  if (!index) {
    return std::nullopt;
  }
  return before ? *index : *index + 1;
}

// Numbers follow the order of creation, not the order in the list. If three entries exist and a
// fourth is placed at index 0, it gets position 4 but comes first. Inserting shifts indices only,
// so positions already handed out keep naming their entries.
EFI_S3_BOOT_SCRIPT_POSITION S3SaveState::place(size_t index, Entry entry) {
  entry.position = nextPosition_++;
  EFI_S3_BOOT_SCRIPT_POSITION position = reinterpret_cast<EFI_S3_BOOT_SCRIPT_POSITION>(entry.position);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  return position;
}

EFI_STATUS S3SaveState::add(uint16_t opcode, EFI_STATUS status) {
  calls_.push_back({images_.current(), opcode, status});
  return status;
}

// The protocol's variable arguments follow a 16-bit opcode. In the x64
// calling convention every argument, the opcode too, takes an 8-byte slot
// of its own, so they start one slot after it whatever its type; the
// warning about starting a list after a promoted type does not apply.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"

EFI_STATUS EFIAPI S3SaveState::writeThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, UINT16 opcode, ...) {
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, opcode);
  // A write is an insert after no position, which appends.
  EFI_STATUS status = store(self, FALSE, nullptr, opcode, args);
  __builtin_ms_va_end(args);
  return status;
}

EFI_STATUS EFIAPI S3SaveState::insertThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, BOOLEAN before,
                                           EFI_S3_BOOT_SCRIPT_POSITION *position, UINT16 opcode, ...) {
  __builtin_ms_va_list args;
  __builtin_ms_va_start(args, opcode);
  EFI_STATUS status = store(self, before, position, opcode, args);
  __builtin_ms_va_end(args);
  return status;
}

#pragma clang diagnostic pop

// Shared path of Write and Insert. Errors rank in a fixed order: bad arguments, then an unknown
// position, then the configured refusal, so that refusal is seen only by calls that would
// otherwise succeed. The list and the caller's position change only when all three pass. Apart
// from a null self, every outcome is logged.
EFI_STATUS S3SaveState::store(const EFI_S3_SAVE_STATE_PROTOCOL *self, BOOLEAN before,
                              EFI_S3_BOOT_SCRIPT_POSITION *position, uint16_t opcode, __builtin_ms_va_list &args) {
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  S3SaveState &state = Slot::ownerOf(self);
  std::vector<uint8_t> bytes;
  EFI_STATUS status = state.decode(opcode, args, &bytes);
  std::optional<size_t> index = state.insertionIndex(before != FALSE, position);
  if (status == EFI_SUCCESS && !index) {
    status = EFI_INVALID_PARAMETER;
  }
  if (status == EFI_SUCCESS && state.refuseWith) {
    status = *state.refuseWith;
  }
  if (status == EFI_SUCCESS) {
    EFI_S3_BOOT_SCRIPT_POSITION placed = state.place(*index, {0, std::move(bytes), std::nullopt});
    // The caller's position now names the new entry. Passing the same variable again with before
    // FALSE therefore chains entries one after another.
    if (position != nullptr) {
      *position = placed;
    }
  }
  return state.add(opcode, status);
}

EFI_STATUS EFIAPI S3SaveState::labelThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, BOOLEAN before, BOOLEAN create,
                                          EFI_S3_BOOT_SCRIPT_POSITION *position, const CHAR8 *label) {
  if (self == nullptr || label == nullptr || label[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  S3SaveState &state = Slot::ownerOf(self);
  // An existing label wins: its position is returned, and before, create and the position passed
  // in have no effect. Label text thus stays unique in the list.
  for (const Entry &entry : state.entries_) {
    if (entry.label && *entry.label == label) {
      if (position != nullptr) {
        *position = reinterpret_cast<EFI_S3_BOOT_SCRIPT_POSITION>(entry.position);
      }
      return EFI_SUCCESS;
    }
  }
  if (create == FALSE) {
    return EFI_NOT_FOUND;
  }
  std::optional<size_t> index = state.insertionIndex(before != FALSE, position);
  if (!index) {
    return EFI_INVALID_PARAMETER;
  }
  // Empty bytes with a label mark this entry as a label, which table() skips. Unlike store(), this
  // path adds nothing to calls_.
  EFI_S3_BOOT_SCRIPT_POSITION placed = state.place(*index, {0, {}, std::string(label)});
  if (position != nullptr) {
    *position = placed;
  }
  return EFI_SUCCESS;
}

// RelativePosition: -1 (all bits set) when the first position lies before
// the second, 0 when they are the same, 1 when it lies after.
EFI_STATUS EFIAPI S3SaveState::compareThunk(const EFI_S3_SAVE_STATE_PROTOCOL *self, EFI_S3_BOOT_SCRIPT_POSITION first,
                                            EFI_S3_BOOT_SCRIPT_POSITION second, UINTN *relative) {
  if (self == nullptr || relative == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  S3SaveState &state = Slot::ownerOf(self);
  // Indices are compared because position numbers do not show list order. If entry 4 was inserted
  // before entry 1, comparing 4 with 1 gives -1 although its number is larger. Labels can be
  // compared in the same way as records.
  std::optional<size_t> a = state.indexOf(first);
  std::optional<size_t> b = state.indexOf(second);
  if (!a || !b) {
    return EFI_INVALID_PARAMETER;
  }
  *relative = *a < *b ? ~UINTN{0} : (*a == *b ? 0 : 1);
  return EFI_SUCCESS;
}

}  // namespace sim
