// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's model of one form set, read from a package list as
// the HII database exports it: the form set's title and help, its forms,
// storages and default stores, and its questions in the order a browser
// draws them, each with its prompt, help, storage, range, options and
// defaults and the conditions (suppress-if, gray-out-if, disable-if) whose
// scope holds it. Questions inserted into the registered form at run time
// stand where they were inserted, since the exported list holds them
// there. Only string ids are kept: the texts come from the string service
// in the language the browser shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_base.h"
#include "sim/hii/ifr_parser.h"

namespace sim {

// One opcode of a condition's expression: its code and the operands the
// browser's evaluator knows (unknown opcodes keep only their code).
struct FormExpressionOp {
  uint8_t code = 0;
  uint16_t questionId = 0;
  uint16_t otherQuestionId = 0;  // EQ_ID_ID
  uint16_t value = 0;            // EQ_ID_VAL
  std::vector<uint16_t> values;  // EQ_ID_VAL_LIST
  bool malformed = false;        // shorter than its operands
};

enum class FormConditionKind { SuppressIf, GrayOutIf, DisableIf };

struct FormCondition {
  FormConditionKind kind;
  std::vector<FormExpressionOp> expression;  // reverse Polish order
};

struct FormOption {
  uint16_t text = 0;
  uint8_t flags = 0;
  uint64_t value = 0;
  bool isDefault(uint16_t store) const;
};

struct FormQuestion {
  uint8_t kind = 0;  // kIfrOpOneOf, kIfrOpNumeric or kIfrOpCheckBox
  uint16_t prompt = 0;
  uint16_t help = 0;
  uint16_t id = 0;
  uint16_t varStoreId = 0;
  uint16_t varOffset = 0;
  uint8_t flags = 0;     // question flags: read-only, callback, ...
  uint8_t ownFlags = 0;  // the one-of's or numeric's size and display bits
  uint8_t width = 1;     // bytes of storage
  uint64_t minimum = 0;
  uint64_t maximum = 0;
  uint64_t step = 0;
  std::vector<FormOption> options;
  std::vector<IfrDefault> defaults;  // EFI_IFR_DEFAULT opcodes and default flags, per store
  std::vector<size_t> conditions;    // indices into FormModel::conditions, outermost first
  size_t form = 0;                   // index into FormModel::forms
  bool callback() const { return (flags & kIfrQuestionCallback) != 0; }
  std::optional<uint64_t> defaultFor(uint16_t store) const;
};

struct FormEntry {
  uint16_t id;
  uint16_t title;
};

struct FormModel {
  EFI_GUID guid{};
  uint16_t title = 0;
  uint16_t help = 0;
  std::vector<uint16_t> defaultStores;
  std::vector<IfrVarStore> varStores;
  std::vector<FormEntry> forms;
  std::vector<FormCondition> conditions;
  std::vector<FormQuestion> questions;
  const IfrVarStore *varStore(uint16_t id) const;
  const FormQuestion *question(uint16_t id) const;
};

// The form set of that GUID in the first forms package of an exported
// package list that holds one (the first form set when `guid` is null);
// nothing, with *error saying why, when the list or its opcodes are
// malformed or hold no such form set.
std::optional<FormModel> readFormModel(const uint8_t *list, size_t size, const EFI_GUID *guid, std::string *error);

}  // namespace sim
