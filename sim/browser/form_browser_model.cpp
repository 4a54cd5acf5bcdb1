// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser_model.h"

#include <cstring>

#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"
#include "sim/hii/hii_wire.h"

namespace sim {

namespace {

// Opcodes that end a condition's expression: statements, questions and
// their parts, other conditions, and the opcodes that declare the form
// set. Whatever else follows a condition is part of its expression, so an
// opcode the browser does not know makes the condition unknown instead of
// being taken for a statement.
bool endsExpression(uint8_t code) {
  // A code missing from this table is collected into the open condition's expression, where
  // evaluateExpression reports it as unknown. A new statement opcode that take() should handle has
  // to be listed here too, or it is swallowed when it comes right after a condition's expression.
  static constexpr uint8_t kStatements[] = {
      // Statements, questions and what stands in a question's scope.
      kIfrOpForm, kIfrOpSubtitle, kIfrOpText, kIfrOpImage, kIfrOpOneOf, kIfrOpCheckBox, kIfrOpNumeric, kIfrOpPassword,
      kIfrOpOneOfOption, kIfrOpLocked, kIfrOpAction, kIfrOpResetButton, kIfrOpRef, kIfrOpDate, kIfrOpTime, kIfrOpString,
      kIfrOpRefresh, kIfrOpAnimation, kIfrOpOrderedList, kIfrOpDefault, kIfrOpGuid,
      // Conditions, and the checks a question's scope may hold.
      kIfrOpSuppressIf, kIfrOpGrayOutIf, kIfrOpDisableIf, kIfrOpNoSubmitIf, kIfrOpInconsistentIf, kIfrOpWarningIf,
      // The form set's own declarations and the end of a scope.
      kIfrOpFormSet, kIfrOpFormMap, kIfrOpVarStore, kIfrOpVarStoreNameValue, kIfrOpVarStoreEfi, kIfrOpDefaultStore,
      kIfrOpEnd};
  for (uint8_t statement : kStatements) {
    if (code == statement) {
      return true;
    }
  }
  return false;
}

// No-submit-if, inconsistent-if and warning-if give nothing here although they end an expression:
// they are checks on a value and do not decide whether a question is shown.
std::optional<FormConditionKind> conditionKind(uint8_t code) {
  switch (code) {
    case kIfrOpSuppressIf:
      return FormConditionKind::SuppressIf;
    case kIfrOpGrayOutIf:
      return FormConditionKind::GrayOutIf;
    case kIfrOpDisableIf:
      return FormConditionKind::DisableIf;
    default:
      return std::nullopt;
  }
}

FormExpressionOp expressionOp(const IfrOpcode &op) {
  FormExpressionOp out;
  out.code = op.code;
  // Records whether the opcode has at least `size` bytes. Each call overwrites the flag, so a
  // later call may only follow one that passed.
  auto need = [&](size_t size) {
    out.malformed = op.length < size;
    return !out.malformed;
  };
  switch (op.code) {
    case kIfrOpEqIdVal:
      // The offset of the last field read plus its two bytes.
      if (need(kIfrEqValue + 2)) {
        out.questionId = le16(op.bytes + kIfrEqQuestionId);
        out.value = le16(op.bytes + kIfrEqValue);
      }
      break;
    case kIfrOpEqIdId:
      if (need(kIfrEqSecondQuestionId + 2)) {
        out.questionId = le16(op.bytes + kIfrEqQuestionId);
        out.otherQuestionId = le16(op.bytes + kIfrEqSecondQuestionId);
      }
      break;
    case kIfrOpEqIdValList:
      // Checked in two steps, as the count has to be inside the opcode before it can be trusted to
      // size the rest. A count of 3 then needs six bytes after kIfrEqListValues; if they are not
      // there, the list stays empty and the opcode is marked malformed.
      if (need(kIfrEqListValues)) {
        out.questionId = le16(op.bytes + kIfrEqQuestionId);
        size_t count = le16(op.bytes + kIfrEqListCount);
        if (need(kIfrEqListValues + 2 * count)) {
          for (size_t i = 0; i < count; i++) {
            out.values.push_back(le16(op.bytes + kIfrEqListValues + 2 * i));
          }
        }
      }
      break;
    default:
      // Operators and constants have no operands to read, and an unknown opcode keeps just its
      // code; neither is marked malformed.
      break;
  }
  return out;
}

// One open scope of the walk.
struct Scope {
  int condition = -1;  // a condition's own scope, or an expression scope inside it
  bool expression = false;
  int question = -1;  // the question whose scope this is
  bool formSet = false;
};

// Builds the model from opcodes handed to take() one by one in stream order. scopes_ mirrors the
// open scopes, which is how a question finds the conditions around it and an option finds its
// question. Recording happens only between the wanted form set's opcode and the end of its scope.
// The GUID is held by pointer, so it must outlive the builder.
class ModelBuilder {
 public:
  explicit ModelBuilder(const EFI_GUID *guid) : guid_(guid) {}

  void take(const IfrOpcode &op) {
    if (op.code == kIfrOpEnd) {
      close();
      return;
    }
    Scope opened;
    if (collecting_ >= 0 && !endsExpression(op.code)) {
      // Part of the expression of the condition being read.
      model_.conditions[collecting_].expression.push_back(expressionOp(op));
      // An expression opcode can open a scope of its own. Marking that scope as expression keeps
      // its END from stopping the collection in close(), so operators after that END still join
      // the same condition.
      opened.condition = collecting_;
      opened.expression = true;
      open(op, opened);
      return;
    }
    // The first statement or condition ends the expression for good. With a gray-out-if directly
    // inside a suppress-if, the inner one stops the outer's expression here and starts its own
    // below.
    collecting_ = -1;
    if (op.code == kIfrOpFormSet) {
      opened.formSet = takeFormSet(op);
      open(op, opened);
      return;
    }
    // Opcodes outside the wanted form set are not recorded, but their scopes are still pushed;
    // otherwise their ENDs would pop scopes that belong to others.
    if (!found_ || done_) {
      open(op, opened);
      return;
    }
    if (auto kind = conditionKind(op.code)) {
      model_.conditions.push_back({*kind, {}});
      opened.condition = static_cast<int>(model_.conditions.size()) - 1;
      // Without a scope the condition has no body, so no expression is read for it.
      if (op.scope) {
        collecting_ = opened.condition;
      }
    } else if (op.code == kIfrOpForm && op.length >= kIfrFormSize) {
      model_.forms.push_back({le16(op.bytes + kIfrFormId), le16(op.bytes + kIfrFormTitle)});
    } else if (op.code == kIfrOpOneOf || op.code == kIfrOpNumeric || op.code == kIfrOpCheckBox) {
      // Runs before open(), so the question sees only the scopes around it. A result of -1 leaves
      // the scope without an owner for options.
      opened.question = takeQuestion(op);
    } else if (op.code == kIfrOpOneOfOption) {
      takeOption(op);
    }
    open(op, opened);
  }

  bool found() const { return found_; }
  // Moves the model out, so call it once, after the last take() and after found().
  FormModel finish() { return std::move(model_); }

 private:
  void open(const IfrOpcode &op, const Scope &scope) {
    if (op.scope) {
      scopes_.push_back(scope);
    }
  }

  void close() {
    // An END with nothing open is ignored.
    if (scopes_.empty()) {
      return;
    }
    Scope closed = scopes_.back();
    scopes_.pop_back();
    // Once set this stays set, so nothing after the wanted form set is recorded.
    done_ = done_ || closed.formSet;
    // The condition's own scope ends: its expression cannot go on.
    if (closed.condition >= 0 && !closed.expression && collecting_ == closed.condition) {
      collecting_ = -1;
    }
  }

  // Whether this is the form set the model is for: the first one of the
  // GUID asked (or the first one at all).
  bool takeFormSet(const IfrOpcode &op) {
    if (found_ || op.length < kIfrFormSetHelp + 2) {
      return false;
    }
    EFI_GUID guid;
    // Copied bytewise, since opcodes are packed and the GUID may not be aligned.
    std::memcpy(&guid, op.bytes + kIfrFormSetGuid, sizeof guid);
    if (guid_ != nullptr && !sameGuid(guid, *guid_)) {
      return false;
    }
    found_ = true;
    model_.guid = guid;
    model_.title = le16(op.bytes + kIfrFormSetTitle);
    model_.help = le16(op.bytes + kIfrFormSetHelp);
    return true;
  }

  // Returns the new question's index, or -1 when the opcode is too short to hold the question's
  // own flags byte.
  int takeQuestion(const IfrOpcode &op) {
    if (op.length <= kIfrQuestionOwnFlags) {
      return -1;
    }
    FormQuestion question;
    question.kind = op.code;
    question.prompt = le16(op.bytes + kIfrQuestionPrompt);
    question.help = le16(op.bytes + kIfrQuestionHelp);
    question.id = le16(op.bytes + kIfrQuestionId);
    question.varStoreId = le16(op.bytes + kIfrQuestionVarStoreId);
    question.varOffset = le16(op.bytes + kIfrQuestionVarOffset);
    question.flags = op.bytes[kIfrQuestionFlags];
    question.ownFlags = op.bytes[kIfrQuestionOwnFlags];
    // Forms are appended as they are met, so the last one is the form being read.
    question.form = model_.forms.empty() ? 0 : model_.forms.size() - 1;
    if (op.code == kIfrOpCheckBox) {
      question.width = 1;
      question.maximum = 1;
    } else {
      // The size bits are a power of two: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
      question.width = static_cast<uint8_t>(1u << (question.ownFlags & kIfrNumericSizeMask));
      // Minimum, maximum and step follow each other, each as wide as the value, so a two-byte
      // question needs six bytes here. If they do not fit, the question is kept with a range of
      // zeros.
      if (kIfrQuestionMinimum + 3 * size_t{question.width} <= op.length) {
        const uint8_t *range = op.bytes + kIfrQuestionMinimum;
        question.minimum = loadLe(range, question.width);
        question.maximum = loadLe(range + question.width, question.width);
        question.step = loadLe(range + 2 * question.width, question.width);
      }
    }
    for (const Scope &scope : scopes_) {
      // scopes_ runs from the outside in, which gives the order of the list. Expression scopes
      // carry their condition's index too and are passed over so that it is not listed twice.
      if (scope.condition >= 0 && !scope.expression) {
        question.conditions.push_back(static_cast<size_t>(scope.condition));
      }
    }
    model_.questions.push_back(std::move(question));
    return static_cast<int>(model_.questions.size()) - 1;
  }

  void takeOption(const IfrOpcode &op) {
    int owner = -1;
    for (const Scope &scope : scopes_) {
      // The loop runs to the end so that the innermost question wins, even when a condition's
      // scope lies between it and the option.
      owner = scope.question >= 0 ? scope.question : owner;
    }
    if (owner < 0 || op.length <= kIfrOptionType) {
      return;
    }
    FormQuestion &question = model_.questions[owner];
    uint8_t type = op.bytes[kIfrOptionType];
    // Only the integer types have a width here: type 1 gives 2 bytes, and a type above
    // kIfrTypeNum64 gives 0, which drops the option below.
    size_t width = type <= kIfrTypeNum64 ? size_t{1} << type : 0;
    if (question.kind != kIfrOpOneOf || width == 0 || kIfrOptionValue + width > op.length) {
      return;
    }
    question.options.push_back(
        {le16(op.bytes + kIfrOptionText), op.bytes[kIfrOptionFlags], loadLe(op.bytes + kIfrOptionValue, width)});
  }

  const EFI_GUID *guid_;
  FormModel model_;
  std::vector<Scope> scopes_;
  int collecting_ = -1;  // the condition whose expression is being read
  // found_ is set by the wanted form set's opcode and done_ when its scope closes.
  bool found_ = false;
  bool done_ = false;
};

}  // namespace

// Option flags exist for the standard and manufacturing stores only; for other store ids this is
// false.
bool FormOption::isDefault(uint16_t store) const {
  return (store == kDefaultStoreStandard && (flags & kIfrOptionDefault)) ||
         (store == kDefaultStoreManufacturing && (flags & kIfrOptionDefaultMfg));
}

std::optional<uint64_t> FormQuestion::defaultFor(uint16_t store) const {
  for (const IfrDefault &entry : defaults) {
    if (entry.store == store) {
      return entry.value;
    }
  }
  return std::nullopt;
}

// The pointer leads into the model's own vector and is good only while the model lives and that
// vector is unchanged.
const IfrVarStore *FormModel::varStore(uint16_t id) const {
  for (const IfrVarStore &store : varStores) {
    if (store.id == id) {
      return &store;
    }
  }
  return nullptr;
}

const FormQuestion *FormModel::question(uint16_t id) const {
  for (const FormQuestion &question : questions) {
    if (question.id == id) {
      return &question;
    }
  }
  return nullptr;
}

std::optional<FormModel> readFormModel(const uint8_t *list, size_t size, const EFI_GUID *guid, std::string *error) {
  // The size test comes first, so the length field is not read from a buffer too short to hold it.
  // `error` is written without a null check and is left alone on success.
  if (size < kHiiListHeaderSize || le32(list + kHiiListLength) != size) {
    *error = "the package list's length does not match its header";
    return std::nullopt;
  }
  for (size_t at = kHiiListHeaderSize; at + kHiiPackageHeaderSize <= size;) {
    uint32_t header = le32(list + at);
    // One 32-bit word holds both fields: 0x02000120 is type 0x02 with length 0x120.
    size_t length = header & kHiiPackageLengthMask;
    auto type = static_cast<uint8_t>(header >> kHiiPackageTypeShift);
    // A length of zero would keep the loop on the same package forever, and comparing with size -
    // at cannot overflow.
    if (length < kHiiPackageHeaderSize || length > size - at) {
      *error = "the package at offset " + std::to_string(at) + " is shorter than its header or runs past the list";
      return std::nullopt;
    }
    if (type == kHiiTypeEnd) {
      break;
    }
    if (type == kHiiTypeForms) {
      const uint8_t *opcodes = list + at + kHiiPackageHeaderSize;
      size_t opcodesSize = length - kHiiPackageHeaderSize;
      IfrReader reader(opcodes, opcodesSize);
      ModelBuilder builder(guid);
      while (std::optional<IfrOpcode> op = reader.next()) {
        builder.take(*op);
      }
      // next() returns nothing both at the end and on a bad opcode; failed() tells them apart.
      if (reader.failed()) {
        *error = "the opcode at offset " + std::to_string(reader.offset()) + " of the forms package is malformed";
        return std::nullopt;
      }
      if (!builder.found()) {
        *error = "the forms package holds no such form set";
        return std::nullopt;
      }
      FormModel model = builder.finish();
      // The storages and defaults as the routing reads them from the same
      // opcodes, so that the browser and the routing agree on them.
      IfrForms forms = parseIfrForms(opcodes, opcodesSize);
      for (const IfrFormSet &formSet : forms.formSets) {
        // Compared with the GUID the builder found, as the caller's may be null.
        if (!sameGuid(formSet.guid, model.guid)) {
          continue;
        }
        model.defaultStores = formSet.defaultStores;
        model.varStores = formSet.varStores;
        for (FormQuestion &question : model.questions) {
          for (const IfrQuestion &known : formSet.questions) {
            // All three fields must agree before defaults are copied; a question with no match
            // keeps an empty list.
            if (known.questionId == question.id && known.varStoreId == question.varStoreId &&
                known.varOffset == question.varOffset) {
              question.defaults = known.defaults;
            }
          }
        }
        break;
      }
      return model;
    }
    at += length;
  }
  *error = "the package list holds no forms package";
  return std::nullopt;
}

}  // namespace sim
