// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ifr_parser.h"

#include <cstring>

#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"

namespace sim {

namespace {

// The bytes of a value of the given type, 0 for a type without a number.
size_t valueWidth(uint8_t type) {
  // The numeric types are the base-2 logarithm of their width: type 0 gives 1 byte, type 2 gives 1
  // << 2 = 4, type 3 gives 8.
  if (type <= kIfrTypeNum64) {
    return size_t{1} << type;
  }
  // Callers skip a value whose width comes back as 0, so an option or default of another type adds
  // nothing.
  return type == kIfrTypeBoolean ? 1 : 0;
}

// Keeps the low `width` bytes: 0x1FF at width 1 becomes 0xFF. Width 8 is handled apart because
// shifting a 64-bit value by 64 is undefined.
uint64_t truncated(uint64_t value, size_t width) {
  return width >= 8 ? value : value & ((uint64_t{1} << (8 * width)) - 1);
}

// The ASCII name that starts at `at` and ends at a NUL inside the opcode.
std::optional<std::u16string> asciiName(const IfrOpcode &op, size_t at) {
  // Keeps the subtraction below from wrapping. A returned name also proves that every fixed field
  // in front of `at` lies inside the opcode, which the varstore cases of take() rely on.
  if (op.length <= at) {
    return std::nullopt;
  }
  const void *nul = std::memchr(op.bytes + at, 0, op.length - at);
  if (nul == nullptr) {
    return std::nullopt;
  }
  std::u16string name;
  for (const uint8_t *c = op.bytes + at; c != nul; c++) {
    // Each byte widens to one UTF-16 unit, so that bufferStore can compare the name directly.
    name.push_back(*c);
  }
  return name;
}

// Copies, since the GUID may be unaligned inside the opcode. The caller must have checked that 16
// bytes are there.
EFI_GUID guidAt(const uint8_t *p) {
  EFI_GUID guid;
  std::memcpy(&guid, p, sizeof guid);
  return guid;
}

// Keeps at most one entry per default store. Between equals the first one stays; a default opcode
// replaces a flag's value, never the reverse. With an option flagged 2 and a default opcode of 5
// for the same store, the result is 5 in either order.
void addDefault(IfrQuestion &question, uint16_t store, uint64_t value, bool fromOpcode) {
  // The value's type may be wider than the question's storage, so question.width must be set
  // before the first call.
  value = truncated(value, question.width);
  for (IfrDefault &known : question.defaults) {
    if (known.store == store) {
      if (fromOpcode && !known.fromOpcode) {
        known = {store, value, fromOpcode};
      }
      return;
    }
  }
  question.defaults.push_back({store, value, fromOpcode});
}

// Holds indexes and not pointers, because the vectors they refer to may reallocate while scopes
// are open.
struct Scope {
  int formSet;   // the form set this scope lies in, -1 outside any
  int question;  // the innermost question whose scope this lies in, -1 for none
};

// Turns the flat opcode sequence into form sets with a stack of open scopes. Feed take() every
// opcode in order, then call finish() once.
class FormsBuilder {
 public:
  void take(const IfrOpcode &op) {
    Scope here = scopes_.empty() ? Scope{-1, -1} : scopes_.back();
    // These pointers hold only until a case appends to the vector they point into, so no case uses
    // them after that.
    IfrFormSet *formSet = here.formSet >= 0 ? &forms_[here.formSet] : nullptr;
    IfrQuestion *question = formSet && here.question >= 0 ? &formSet->questions[here.question] : nullptr;
    // An opcode that sets nothing of its own passes its surroundings on: a condition inside a
    // one-of still leads its options to that one-of.
    Scope opened = here;
    switch (op.code) {
      case kIfrOpFormSet:
        if (op.length >= kIfrFormSetGuid + sizeof(EFI_GUID)) {
          forms_.push_back({guidAt(op.bytes + kIfrFormSetGuid), {}, {}, {}});
          // A new form set starts with no question, whatever scope encloses it.
          opened = {static_cast<int>(forms_.size()) - 1, -1};
        }
        break;
      case kIfrOpDefaultStore:
        if (formSet && op.length >= kIfrDefaultStoreSize) {
          uint16_t id = le16(op.bytes + kIfrDefaultStoreId);
          bool known = false;
          for (uint16_t store : formSet->defaultStores) {
            known = known || store == id;
          }
          if (!known) {
            formSet->defaultStores.push_back(id);
          }
        }
        break;
      case kIfrOpVarStore:
        if (formSet) {
          // The name is the last field, so finding it makes the reads of id, GUID and size valid
          // without another length check.
          if (auto name = asciiName(op, kIfrVarStoreName)) {
            formSet->varStores.push_back({op.code, le16(op.bytes + kIfrVarStoreId), guidAt(op.bytes + kIfrVarStoreGuid),
                                          *name, le16(op.bytes + kIfrVarStoreSize)});
          }
        }
        break;
      case kIfrOpVarStoreEfi:
        if (formSet) {
          if (auto name = asciiName(op, kIfrVarStoreEfiName)) {
            formSet->varStores.push_back({op.code, le16(op.bytes + kIfrVarStoreEfiId),
                                          guidAt(op.bytes + kIfrVarStoreEfiGuid), *name,
                                          le16(op.bytes + kIfrVarStoreEfiSize)});
          }
        }
        break;
      case kIfrOpVarStoreNameValue:
        // There is no name here to prove the length, so the GUID's end is checked directly.
        if (formSet && op.length >= kIfrVarStoreNameValueGuid + sizeof(EFI_GUID)) {
          formSet->varStores.push_back({op.code, le16(op.bytes + kIfrVarStoreNameValueId),
                                        guidAt(op.bytes + kIfrVarStoreNameValueGuid), u"", 0});
        }
        break;
      case kIfrOpOneOf:
      case kIfrOpCheckBox:
      case kIfrOpNumeric:
        if (formSet && op.length > kIfrQuestionOwnFlags) {
          // A question without storage gives -1, which hides any outer question, so that nested
          // defaults do not attach to the wrong one.
          opened.question = takeQuestion(*formSet, op);
        }
        break;
      case kIfrOpOneOfOption:
        // The length check covers the flags too, as they come before the type.
        if (question && question->kind == kIfrOpOneOf && op.length > kIfrOptionType) {
          size_t width = valueWidth(op.bytes[kIfrOptionType]);
          uint8_t flags = op.bytes[kIfrOptionFlags];
          // The value must end inside the opcode: a 4-byte value at offset 6 needs a length of at
          // least 10.
          if (width != 0 && kIfrOptionValue + width <= op.length) {
            uint64_t value = loadLe(op.bytes + kIfrOptionValue, width);
            if (flags & kIfrOptionDefault) {
              addDefault(*question, kDefaultStoreStandard, value, false);
            }
            if (flags & kIfrOptionDefaultMfg) {
              addDefault(*question, kDefaultStoreManufacturing, value, false);
            }
          }
        }
        break;
      case kIfrOpDefault:
        // With the scope bit set the value is an expression, which is not evaluated; the opcode
        // then only opens a scope.
        if (question && !op.scope && op.length > kIfrDefaultType) {
          size_t width = valueWidth(op.bytes[kIfrDefaultType]);
          if (width != 0 && kIfrDefaultValue + width <= op.length) {
            addDefault(*question, le16(op.bytes + kIfrDefaultId), loadLe(op.bytes + kIfrDefaultValue, width), true);
          }
        }
        break;
      case kIfrOpEnd:
        // An END with nothing open is ignored.
        if (!scopes_.empty()) {
          scopes_.pop_back();
        }
        // Returns before the push below, so an END never opens a scope, even with its scope bit
        // set.
        return;
      default:
        break;
    }
    // Unknown and rejected opcodes push as well; otherwise their END would close an outer scope
    // too early.
    if (op.scope) {
      scopes_.push_back(opened);
    }
  }

  std::vector<IfrFormSet> finish() { return std::move(forms_); }

 private:
  // A question with a storage joins the form set; the others are only a
  // scope. Returns the question's index, -1 when it has none.
  static int takeQuestion(IfrFormSet &formSet, const IfrOpcode &op) {
    uint16_t varStoreId = le16(op.bytes + kIfrQuestionVarStoreId);
    if (varStoreId == 0) {
      return -1;
    }
    uint8_t ownFlags = op.bytes[kIfrQuestionOwnFlags];
    // The width starts at 1, which is right for a checkbox and is what addDefault truncates to.
    IfrQuestion question{
        op.code, le16(op.bytes + kIfrQuestionId), varStoreId, le16(op.bytes + kIfrQuestionVarOffset), 1, {}};
    if (op.code == kIfrOpCheckBox) {
      if (ownFlags & kIfrCheckBoxDefault) {
        addDefault(question, kDefaultStoreStandard, 1, false);
      }
      if (ownFlags & kIfrCheckBoxDefaultMfg) {
        addDefault(question, kDefaultStoreManufacturing, 1, false);
      }
    } else {
      // Size codes 0 to 3 give 1, 2, 4 and 8 bytes.
      question.width = static_cast<uint8_t>(1u << (ownFlags & kIfrNumericSizeMask));
    }
    formSet.questions.push_back(question);
    return static_cast<int>(formSet.questions.size()) - 1;
  }

  std::vector<IfrFormSet> forms_;
  std::vector<Scope> scopes_;
};

}  // namespace

// Ends with no value both at the end of the data and on failure, so the caller must ask failed().
// On failure offset_ stays at the bad opcode for the error message.
std::optional<IfrOpcode> IfrReader::next() {
  if (failed_ || offset_ >= size_) {
    return std::nullopt;
  }
  if (size_ - offset_ < kIfrOpHeaderSize) {
    failed_ = true;
    return std::nullopt;
  }
  const uint8_t *bytes = data_ + offset_;
  uint8_t length = bytes[1] & kIfrLengthMask;
  // A length of 0 would also keep the reader on the same opcode for ever.
  if (length < kIfrOpHeaderSize || length > size_ - offset_) {
    failed_ = true;
    return std::nullopt;
  }
  IfrOpcode op{bytes, offset_, bytes[0], length, (bytes[1] & kIfrScopeBit) != 0};
  offset_ += length;
  return op;
}

// addDefault keeps stores unique, so the first match is the only one.
std::optional<uint64_t> IfrQuestion::defaultFor(uint16_t store) const {
  for (const IfrDefault &entry : defaults) {
    if (entry.store == store) {
      return entry.value;
    }
  }
  return std::nullopt;
}

// Name/value stores are passed over. The pointer leads into varStores and lasts only while that
// vector is unchanged.
const IfrVarStore *IfrFormSet::bufferStore(const EFI_GUID &storeGuid, std::u16string_view name) const {
  for (const IfrVarStore &store : varStores) {
    if ((store.kind == kIfrOpVarStore || store.kind == kIfrOpVarStoreEfi) && sameGuid(store.guid, storeGuid) &&
        store.name == name) {
      return &store;
    }
  }
  return nullptr;
}

IfrForms parseIfrForms(const uint8_t *opcodes, size_t size) {
  IfrReader reader(opcodes, size);
  FormsBuilder builder;
  while (std::optional<IfrOpcode> op = reader.next()) {
    builder.take(*op);
  }
  IfrForms forms;
  // One bad opcode refuses the whole package: the form sets built so far are dropped.
  if (reader.failed()) {
    forms.error = "the opcode at offset " + std::to_string(reader.offset()) +
                  " is shorter than its header or runs past its package";
    return forms;
  }
  forms.formSets = builder.finish();
  return forms;
}

}  // namespace sim
