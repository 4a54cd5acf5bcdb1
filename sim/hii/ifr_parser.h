// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated firmware's own reading of IFR, the form representation of
// the HII forms packages: an opcode reader that refuses what runs past its
// package, and the form sets of a forms package with their default stores,
// storages and the questions that store into them, each with the default
// values its IFR declares per default store. Opcode codes, field offsets
// and flags are written out here from the UEFI definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_base.h"

namespace sim {

// ---- IFR encoding ------------------------------------------------------------------------

// Every opcode starts with its code and a byte holding its whole length
// in bits 0-6 and the scope bit in bit 7; an opcode with the scope bit
// opens a scope that an END opcode closes.
constexpr size_t kIfrOpHeaderSize = 2;
constexpr uint8_t kIfrLengthMask = 0x7F;
constexpr uint8_t kIfrScopeBit = 0x80;

constexpr uint8_t kIfrOpForm = 0x01;
constexpr uint8_t kIfrOpOneOf = 0x05;
constexpr uint8_t kIfrOpCheckBox = 0x06;
constexpr uint8_t kIfrOpNumeric = 0x07;
constexpr uint8_t kIfrOpOneOfOption = 0x09;
constexpr uint8_t kIfrOpFormSet = 0x0E;
constexpr uint8_t kIfrOpVarStore = 0x24;
constexpr uint8_t kIfrOpVarStoreNameValue = 0x25;
constexpr uint8_t kIfrOpVarStoreEfi = 0x26;
constexpr uint8_t kIfrOpEnd = 0x29;
constexpr uint8_t kIfrOpDefault = 0x5B;
constexpr uint8_t kIfrOpDefaultStore = 0x5C;

// Statements that a form browser draws or that carry no value of their
// own, and the three conditions that govern the statements in their scope.
constexpr uint8_t kIfrOpSubtitle = 0x02;
constexpr uint8_t kIfrOpText = 0x03;
constexpr uint8_t kIfrOpImage = 0x04;
constexpr uint8_t kIfrOpPassword = 0x08;
constexpr uint8_t kIfrOpSuppressIf = 0x0A;
constexpr uint8_t kIfrOpLocked = 0x0B;
constexpr uint8_t kIfrOpAction = 0x0C;
constexpr uint8_t kIfrOpResetButton = 0x0D;
constexpr uint8_t kIfrOpRef = 0x0F;
constexpr uint8_t kIfrOpNoSubmitIf = 0x10;
constexpr uint8_t kIfrOpInconsistentIf = 0x11;
constexpr uint8_t kIfrOpGrayOutIf = 0x19;
constexpr uint8_t kIfrOpDate = 0x1A;
constexpr uint8_t kIfrOpTime = 0x1B;
constexpr uint8_t kIfrOpString = 0x1C;
constexpr uint8_t kIfrOpRefresh = 0x1D;
constexpr uint8_t kIfrOpDisableIf = 0x1E;
constexpr uint8_t kIfrOpAnimation = 0x1F;
constexpr uint8_t kIfrOpOrderedList = 0x23;
constexpr uint8_t kIfrOpFormMap = 0x5D;
constexpr uint8_t kIfrOpGuid = 0x5F;
constexpr uint8_t kIfrOpWarningIf = 0x63;

// Expression opcodes a browser evaluates in a condition, in reverse Polish
// order: each comparison pushes a boolean, NOT takes one, AND and OR two.
constexpr uint8_t kIfrOpEqIdVal = 0x12;      // question id (u16), value (u16)
constexpr uint8_t kIfrOpEqIdId = 0x13;       // question id (u16), question id (u16)
constexpr uint8_t kIfrOpEqIdValList = 0x14;  // question id (u16), count (u16), values (u16 each)
constexpr uint8_t kIfrOpAnd = 0x15;
constexpr uint8_t kIfrOpOr = 0x16;
constexpr uint8_t kIfrOpNot = 0x17;
constexpr uint8_t kIfrOpTrue = 0x46;
constexpr uint8_t kIfrOpFalse = 0x47;
constexpr size_t kIfrEqQuestionId = 2;
constexpr size_t kIfrEqValue = 4;
constexpr size_t kIfrEqSecondQuestionId = 4;
constexpr size_t kIfrEqListCount = 4;
constexpr size_t kIfrEqListValues = 6;

// Form set: its GUID, then its title and help string ids.
constexpr size_t kIfrFormSetGuid = 2;
constexpr size_t kIfrFormSetTitle = 18;
constexpr size_t kIfrFormSetHelp = 20;
// Form: its id and title string id.
constexpr size_t kIfrFormId = 2;
constexpr size_t kIfrFormTitle = 4;
constexpr size_t kIfrFormSize = 6;
// Default store: name string id at 2, default id at 4.
constexpr size_t kIfrDefaultStoreId = 4;
constexpr size_t kIfrDefaultStoreSize = 6;
// Buffer varstore: GUID, id, size, then its ASCII name up to a NUL.
constexpr size_t kIfrVarStoreGuid = 2;
constexpr size_t kIfrVarStoreId = 18;
constexpr size_t kIfrVarStoreSize = 20;
constexpr size_t kIfrVarStoreName = 22;
// EFI variable varstore: id, GUID, attributes (u32), size, ASCII name.
constexpr size_t kIfrVarStoreEfiId = 2;
constexpr size_t kIfrVarStoreEfiGuid = 4;
constexpr size_t kIfrVarStoreEfiSize = 24;
constexpr size_t kIfrVarStoreEfiName = 26;
// Name/value varstore: id, GUID.
constexpr size_t kIfrVarStoreNameValueId = 2;
constexpr size_t kIfrVarStoreNameValueGuid = 4;
// Question header (prompt, help, question id, varstore id, offset, flags),
// then the question's own flags byte: the storage size in bits 0-1 for a
// one-of or numeric, the default flags for a checkbox.
constexpr size_t kIfrQuestionPrompt = 2;
constexpr size_t kIfrQuestionHelp = 4;
constexpr size_t kIfrQuestionId = 6;
constexpr size_t kIfrQuestionVarStoreId = 8;
constexpr size_t kIfrQuestionVarOffset = 10;
constexpr size_t kIfrQuestionFlags = 12;
constexpr size_t kIfrQuestionOwnFlags = 13;
// A one-of's or numeric's minimum, maximum and step follow its flags, each
// of the storage's size.
constexpr size_t kIfrQuestionMinimum = 14;
constexpr uint8_t kIfrNumericSizeMask = 0x03;
constexpr uint8_t kIfrQuestionReadOnly = 0x01;
constexpr uint8_t kIfrQuestionCallback = 0x04;
constexpr uint8_t kIfrCheckBoxDefault = 0x01;
constexpr uint8_t kIfrCheckBoxDefaultMfg = 0x02;
// One-of option: string id, flags, value type, value.
constexpr size_t kIfrOptionText = 2;
constexpr size_t kIfrOptionFlags = 4;
constexpr size_t kIfrOptionType = 5;
constexpr size_t kIfrOptionValue = 6;
constexpr uint8_t kIfrOptionDefault = 0x10;
constexpr uint8_t kIfrOptionDefaultMfg = 0x20;
// Default: default id, value type, value (an expression in its scope
// instead, when the scope bit is set).
constexpr size_t kIfrDefaultId = 2;
constexpr size_t kIfrDefaultType = 4;
constexpr size_t kIfrDefaultValue = 5;
// Value types with a number: 1, 2, 4, 8 bytes, and the one-byte boolean.
constexpr uint8_t kIfrTypeNum8 = 0x00;
constexpr uint8_t kIfrTypeNum64 = 0x03;
constexpr uint8_t kIfrTypeBoolean = 0x04;

constexpr uint16_t kDefaultStoreStandard = 0x0000;
constexpr uint16_t kDefaultStoreManufacturing = 0x0001;

// ---- Reading opcodes -------------------------------------------------------------------

struct IfrOpcode {
  const uint8_t *bytes;
  size_t offset;  // from the start of the opcodes given
  uint8_t code;
  uint8_t length;
  bool scope;
};

// The opcodes of a forms package in order. An opcode shorter than its
// header or running past the end stops the reading as failed.
class IfrReader {
 public:
  IfrReader(const uint8_t *opcodes, size_t size) : data_(opcodes), size_(size) {}
  std::optional<IfrOpcode> next();
  bool failed() const { return failed_; }
  size_t offset() const { return offset_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t offset_ = 0;
  bool failed_ = false;
};

// ---- Form sets ---------------------------------------------------------------------------

struct IfrVarStore {
  uint8_t kind;  // the varstore's opcode
  uint16_t id;
  EFI_GUID guid;
  std::u16string name;  // empty for a name/value store
  uint16_t size;        // 0 for a name/value store
};

struct IfrDefault {
  uint16_t store;
  uint64_t value;
  bool fromOpcode;  // an EFI_IFR_DEFAULT, which outranks an option or checkbox flag
};

struct IfrQuestion {
  uint8_t kind;  // the question's opcode
  uint16_t questionId;
  uint16_t varStoreId;
  uint16_t varOffset;
  uint8_t width;  // bytes in the storage
  std::vector<IfrDefault> defaults;
  std::optional<uint64_t> defaultFor(uint16_t store) const;
};

struct IfrFormSet {
  EFI_GUID guid;
  std::vector<uint16_t> defaultStores;  // in the order declared, each once
  std::vector<IfrVarStore> varStores;
  std::vector<IfrQuestion> questions;  // one-of, checkbox and numeric questions with a storage
  const IfrVarStore *bufferStore(const EFI_GUID &guid, std::u16string_view name) const;
};

struct IfrForms {
  std::vector<IfrFormSet> formSets;
  std::string error;  // why the input was refused; empty when it was read
};

// The form sets of a forms package's opcodes (the bytes after its
// package header).
IfrForms parseIfrForms(const uint8_t *opcodes, size_t size);

}  // namespace sim
