// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's built-in resources read back by a parser of this test's
// own: the string array package by package and block by block, the form
// array opcode by opcode, the build trailers and the setup device path,
// each compared with the setup page's tables written out here. Only the
// resources themselves come from the driver; every constant, opcode layout
// and expected value is spelled out below.
#include "setup/setup_resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Reading --------------------------------------------------------------------------

// Little-endian reads over a span; a read past its end gives 0 and marks
// the reader failed.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  bool failed() const { return failed_; }
  void seek(size_t position) {
    failed_ = failed_ || position > size_;
    position_ = position > size_ ? size_ : position;
  }
  uint64_t le(size_t width) {
    if (width > remaining()) {
      failed_ = true;
      position_ = size_;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; i++) {
      value |= uint64_t{data_[position_ + i]} << (8 * i);
    }
    position_ += width;
    return value;
  }
  uint8_t u8() { return uint8_t(le(1)); }
  uint16_t u16() { return uint16_t(le(2)); }
  uint32_t u32() { return uint32_t(le(4)); }
  // A GUID as its registry text: Data1, Data2 and Data3 little-endian, then
  // eight bytes in order.
  std::string guid() {
    uint32_t d1 = u32();
    uint16_t d2 = u16(), d3 = u16();
    uint8_t d4[8];
    for (uint8_t &byte : d4) {
      byte = u8();
    }
    char text[37];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(d1), d2, d3, d4[0],
                  d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
    return text;
  }
  // Text up to a NUL, which is read too; failed when there is none.
  std::string ascii() {
    std::string text;
    for (uint8_t c = u8(); c != 0 && !failed_; c = u8()) {
      text += char(c);
    }
    return text;
  }
  std::u16string ucs2() {
    std::u16string text;
    for (uint16_t c = u16(); c != 0 && !failed_; c = u16()) {
      text += char16_t(c);
    }
    return text;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Package header: length in bits 0-23, type in bits 24-31.
constexpr uint8_t kPackageForms = 0x02;
constexpr uint8_t kPackageStrings = 0x04;
constexpr size_t kStringHeaderSize = 52;

constexpr uint8_t kSibtEnd = 0x00;
constexpr uint8_t kSibtStringUcs2 = 0x14;
constexpr uint8_t kSibtSkip2 = 0x21;

const std::string kFormSetGuid = "CD2E75EC-4162-411D-B7F1-E1D882E697AB";
const std::string kIfrExtensionGuid = "0F0B1735-87A0-4193-B266-538C38AF48CE";
constexpr uint16_t kVarStoreId = 0x4000;

// ---- String packages ------------------------------------------------------------------

using Strings = std::map<uint16_t, std::u16string>;

struct StringPackage {
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t headerSize = 0;
  uint32_t stringInfoOffset = 0;
  bool windowIsZero = false;
  uint16_t languageName = 0;
  std::string language;
  Strings strings;
  std::vector<std::string> blocks;  // "UCS2", "SKIP2 n", "END"
  std::string error;
};

// One package of Length bytes: header, then blocks from the string
// information offset to the end block, which must be the package's last
// byte.
StringPackage parseStringPackage(const uint8_t *data, size_t length) {
  StringPackage package;
  Reader in(data, length);
  uint32_t lengthAndType = in.u32();
  package.length = lengthAndType & 0xFFFFFF;
  package.type = uint8_t(lengthAndType >> 24);
  package.headerSize = in.u32();
  package.stringInfoOffset = in.u32();
  package.windowIsZero = true;
  for (int i = 0; i < 16; i++) {
    package.windowIsZero = in.u16() == 0 && package.windowIsZero;
  }
  package.languageName = in.u16();
  package.language = in.ascii();
  if (in.position() != package.headerSize) {
    package.error = "the language code does not end the header";
  }
  in.seek(package.stringInfoOffset);
  uint16_t id = 1;
  while (!in.failed()) {
    uint8_t block = in.u8();
    if (block == kSibtStringUcs2) {
      package.strings[id++] = in.ucs2();
      package.blocks.push_back("UCS2");
    } else if (block == kSibtSkip2) {
      uint16_t count = in.u16();
      id = uint16_t(id + count);
      package.blocks.push_back("SKIP2 " + std::to_string(count));
    } else if (block == kSibtEnd) {
      package.blocks.push_back("END");
      break;
    } else {
      package.error = "unknown block type " + std::to_string(block);
      break;
    }
  }
  if (in.failed()) {
    package.error = "blocks run past the package";
  } else if (in.remaining() != 0) {
    package.error = std::to_string(in.remaining()) + " bytes after the end block";
  }
  return package;
}

struct StringArray {
  uint32_t size = 0;
  std::vector<StringPackage> packages;
  std::string error;
};

StringArray parseStringArray(const uint8_t *data, size_t size) {
  StringArray array;
  Reader in(data, size);
  array.size = in.u32();
  while (in.remaining() > 0) {
    size_t start = in.position();
    uint32_t length = in.u32() & 0xFFFFFF;
    if (length < 4 || length > size - start) {
      array.error = "package at " + std::to_string(start) + " has length " + std::to_string(length);
      break;
    }
    array.packages.push_back(parseStringPackage(data + start, length));
    in.seek(start + length);
  }
  return array;
}

// The four languages' texts by string id.
Strings english() {
  const std::u16string texts[] = {
      u"English",
      u"SIO FINTEK81216A",
      u"About SuperIO Setting",
      u"Serial Port A",
      u"Serial Port B",
      u"Serial Port C",
      u"Serial Port D",
      u"Configure Serial port using options : [Disable] No Configuration [Enable] User Configuration [Auto] EFI/OS "
      u"chooses configuration",
      u"  Base I/O Address",
      u"  Interrupt",
      u"3F8",
      u"2F8",
      u"3E8",
      u"2E8",
      u"IRQ3",
      u"IRQ4",
      u"AUTO",
      u"Enable",
      u"Disable",
      u"WDT",
      u"MICROSECOND",
      u"SECOND",
      u"MINUTE",
      u"Select count mode",
      u"COUNTER",
      u"The time-out counter ranges from 15 to 255 minutes in the minute mode, or 15 to 255 seconds in the second "
      u"mode.",
      u"",
      u"  Type",
      u"RS232",
      u"RS485",
      u"Choose RS232/RS485(Peer-to-Peer) for COM type",
  };
  Strings strings;
  uint16_t id = 1;
  for (const std::u16string &text : texts) {
    strings[id++] = text;
  }
  return strings;
}

Strings french() {
  Strings strings = english();
  strings[1] = u"Fran\u00E7ais";
  strings[8] =
      u"Configurer le port de Serie en utilisant: [Desactiv\u00E9] Pas de Configuration [Activ\u00E9] Configuration "
      u"Utilisateur [Auto] EFI/OS selectionne la configuration";
  strings[9] = u"  I/O Address de Base";
  strings[10] = u"  Interrompre";
  strings[28] = u"TYPE";
  return strings;
}

struct LanguageCase {
  const char *language;
  uint32_t length;
  Strings strings;
  std::vector<std::string> blocks;
};

std::vector<LanguageCase> languageCases() {
  std::vector<std::string> allTexts(31, "UCS2");
  allTexts.push_back("END");
  const std::vector<std::string> nameOnly = {"UCS2", "SKIP2 30", "END"};
  return {
      {"en-US", 1170, english(), allTexts},
      {"fr-FR", 1226, french(), allTexts},
      // Wide-glyph control, the name, narrow-glyph control.
      {"zh-TW", 67, {{1, u"\uFFF1\u4E2D\u6587\uFFF0"}}, nameOnly},
      {"ja-JP", 69, {{1, u"\uFFF1\u65E5\u672C\u8A9E\uFFF0"}}, nameOnly},
  };
}

TEST(SetupStrings, ArrayHoldsFourPackagesBackToBack) {
  ASSERT_EQ(sizeof(MarlowbeckDxeStrings), 2536u);
  StringArray array = parseStringArray(MarlowbeckDxeStrings, sizeof(MarlowbeckDxeStrings));
  EXPECT_EQ(array.error, "");
  EXPECT_EQ(array.size, 2536u);
  std::vector<LanguageCase> cases = languageCases();
  ASSERT_EQ(array.packages.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const StringPackage &package = array.packages[i];
    const LanguageCase &expected = cases[i];
    SCOPED_TRACE(expected.language);
    EXPECT_EQ(package.error, "");
    EXPECT_EQ(package.language, expected.language);
    EXPECT_EQ(package.length, expected.length);
    EXPECT_EQ(package.type, kPackageStrings);
    EXPECT_EQ(package.headerSize, kStringHeaderSize);
    EXPECT_EQ(package.stringInfoOffset, kStringHeaderSize);
    EXPECT_TRUE(package.windowIsZero);
    EXPECT_EQ(package.languageName, 1u);
    EXPECT_EQ(package.blocks, expected.blocks);
    // Id by id, so that a wrong text names its id.
    for (const auto &[id, text] : expected.strings) {
      auto found = package.strings.find(id);
      ASSERT_NE(found, package.strings.end()) << "string " << id;
      EXPECT_EQ(found->second, text) << "string " << id;
    }
    for (const auto &[id, text] : package.strings) {
      EXPECT_EQ(expected.strings.count(id), 1u) << "unexpected string " << id;
    }
  }
}

// ---- Form package ---------------------------------------------------------------------

using Fields = std::vector<std::pair<std::string, uint64_t>>;

// One opcode: where it starts (from the package header), its name, its
// length byte's two parts, its numeric fields in order, and its GUIDs and
// names.
struct Op {
  unsigned offset = 0;
  std::string name;
  unsigned length = 0;
  bool scope = false;
  Fields fields;
  std::vector<std::string> texts;
  bool operator==(const Op &other) const = default;
};

void PrintTo(const Op &op, std::ostream *out) {
  char offset[8];
  std::snprintf(offset, sizeof(offset), "0x%03X", op.offset);
  *out << offset << " " << op.name << " " << op.length << (op.scope ? " scope" : "");
  for (const auto &[name, value] : op.fields) {
    *out << ", " << name << " 0x" << std::hex << value << std::dec;
  }
  for (const std::string &text : op.texts) {
    *out << ", " << text;
  }
}

uint64_t field(const Op &op, const std::string &name) {
  for (const auto &[key, value] : op.fields) {
    if (key == name) {
      return value;
    }
  }
  ADD_FAILURE() << op.name << " has no field " << name;
  return 0;
}

// Bytes of a one-of's or numeric's minimum, maximum and step, by the
// storage size in its flags; of an option's or default's value, by type.
size_t storageWidth(uint64_t flags) { return size_t{1} << (flags & 0x03); }
size_t valueWidth(uint64_t type) { return type <= 3 ? size_t{1} << type : 0; }

// The fields of one opcode's body, the bytes after its two-byte header.
void decodeBody(Op &op, uint8_t code, Reader &in) {
  auto put = [&](const char *name, uint64_t value) { op.fields.emplace_back(name, value); };
  auto question = [&] {
    put("prompt", in.u16());
    put("help", in.u16());
    put("question", in.u16());
    put("varstore", in.u16());
    put("offset", in.u16());
    put("question flags", in.u8());
    uint8_t flags = in.u8();
    put("flags", flags);
    put("minimum", in.le(storageWidth(flags)));
    put("maximum", in.le(storageWidth(flags)));
    put("step", in.le(storageWidth(flags)));
  };
  switch (code) {
    case 0x0E: {
      op.name = "FORM_SET";
      op.texts.push_back(in.guid());
      put("title", in.u16());
      put("help", in.u16());
      uint8_t flags = in.u8();
      put("flags", flags);
      for (int i = 0; i < (flags & 0x03); i++) {
        op.texts.push_back(in.guid());
      }
      break;
    }
    case 0x5C:
      op.name = "DEFAULTSTORE";
      put("name", in.u16());
      put("default id", in.u16());
      break;
    case 0x24:
      op.name = "VARSTORE";
      op.texts.push_back(in.guid());
      put("varstore", in.u16());
      put("size", in.u16());
      op.texts.push_back(in.ascii());
      break;
    case 0x01:
      op.name = "FORM";
      put("form", in.u16());
      put("title", in.u16());
      break;
    case 0x0A:
      op.name = "SUPPRESS_IF";
      break;
    case 0x1E:
      op.name = "DISABLE_IF";
      break;
    case 0x17:
      op.name = "NOT";
      break;
    case 0x16:
      op.name = "OR";
      break;
    case 0x46:
      op.name = "TRUE";
      break;
    case 0x29:
      op.name = "END";
      break;
    case 0x12:
      op.name = "EQ_ID_VAL";
      put("question", in.u16());
      put("value", in.u16());
      break;
    case 0x05:
      op.name = "ONE_OF";
      question();
      break;
    case 0x07:
      op.name = "NUMERIC";
      question();
      break;
    case 0x09: {
      op.name = "ONE_OF_OPTION";
      put("option", in.u16());
      put("flags", in.u8());
      uint8_t type = in.u8();
      put("type", type);
      put("value", in.le(valueWidth(type)));
      break;
    }
    case 0x5B: {
      op.name = "DEFAULT";
      put("default id", in.u16());
      uint8_t type = in.u8();
      put("type", type);
      put("value", in.le(valueWidth(type)));
      break;
    }
    case 0x5F:
      op.name = "GUID";
      op.texts.push_back(in.guid());
      if (op.texts.back() == kIfrExtensionGuid) {
        put("extended opcode", in.u8());
        put("label", in.u16());
      }
      break;
    default:
      op.name = "unknown opcode " + std::to_string(code);
      in.seek(in.position() + in.remaining());
      break;
  }
}

struct FormPackage {
  uint32_t arraySize = 0;
  uint32_t length = 0;
  uint8_t type = 0;
  std::vector<Op> ops;
  std::string error;
};

// Every opcode's fields must fill exactly its length, every scope must be
// closed by an END, and the last END must end the package.
FormPackage parseFormArray(const uint8_t *data, size_t size) {
  FormPackage form;
  Reader array(data, size);
  form.arraySize = array.u32();
  const uint8_t *package = data + 4;
  Reader in(package, size - 4);
  uint32_t lengthAndType = in.u32();
  form.length = lengthAndType & 0xFFFFFF;
  form.type = uint8_t(lengthAndType >> 24);
  if (form.length != size - 4) {
    form.error = "the package does not fill the array";
    return form;
  }
  int depth = 0;
  while (in.remaining() > 0 && form.error.empty()) {
    Op op;
    op.offset = unsigned(in.position());
    uint8_t code = in.u8();
    uint8_t lengthByte = in.u8();
    op.length = lengthByte & 0x7F;
    op.scope = (lengthByte & 0x80) != 0;
    if (op.length < 2 || op.length > in.remaining() + 2) {
      form.error = "opcode at " + std::to_string(op.offset) + " has length " + std::to_string(op.length);
      break;
    }
    Reader body(package + op.offset + 2, op.length - 2);
    decodeBody(op, code, body);
    if (body.failed() || body.remaining() != 0) {
      form.error = op.name + " at " + std::to_string(op.offset) + ": fields do not fill its length";
    }
    depth += op.scope ? 1 : 0;
    if (op.name == "END" && --depth < 0) {
      form.error = "END at " + std::to_string(op.offset) + " closes no scope";
    }
    if (depth == 0 && in.remaining() > op.length - 2) {
      form.error = "opcodes after the form set's scope";
    }
    in.seek(op.offset + op.length);
    form.ops.push_back(op);
  }
  if (form.error.empty() && depth != 0) {
    form.error = std::to_string(depth) + " scopes left open";
  }
  return form;
}

// The form's opcodes as the setup page's tables give them.
Op op(const char *name, unsigned length, bool scope, Fields fields = {}, std::vector<std::string> texts = {}) {
  Op result;
  result.name = name;
  result.length = length;
  result.scope = scope;
  result.fields = std::move(fields);
  result.texts = std::move(texts);
  return result;
}
constexpr bool kScope = true;
Op suppressIf() { return op("SUPPRESS_IF", 2, kScope); }
Op disableIf() { return op("DISABLE_IF", 2, kScope); }
Op notOp() { return op("NOT", 2, false); }
Op orOp() { return op("OR", 2, false); }
Op trueOp() { return op("TRUE", 2, false); }
Op end() { return op("END", 2, false); }
Op eqIdVal(unsigned question, unsigned value, bool scope) {
  return op("EQ_ID_VAL", 6, scope, {{"question", question}, {"value", value}});
}
Fields questionFields(unsigned prompt, unsigned help, unsigned question, unsigned offset, unsigned questionFlags,
                      unsigned flags, unsigned minimum, unsigned maximum, unsigned step) {
  return {{"prompt", prompt},     {"help", help},
          {"question", question}, {"varstore", kVarStoreId},
          {"offset", offset},     {"question flags", questionFlags},
          {"flags", flags},       {"minimum", minimum},
          {"maximum", maximum},   {"step", step}};
}
Op oneOf(unsigned length, unsigned prompt, unsigned help, unsigned question, unsigned offset, unsigned questionFlags,
         unsigned flags, unsigned minimum, unsigned maximum, unsigned step) {
  return op("ONE_OF", length, kScope,
            questionFields(prompt, help, question, offset, questionFlags, flags, minimum, maximum, step));
}
Op numeric(unsigned length, unsigned prompt, unsigned help, unsigned question, unsigned offset, unsigned questionFlags,
           unsigned flags, unsigned minimum, unsigned maximum, unsigned step) {
  return op("NUMERIC", length, kScope,
            questionFields(prompt, help, question, offset, questionFlags, flags, minimum, maximum, step));
}
Op option(unsigned length, unsigned text, unsigned flags, unsigned type, unsigned value) {
  return op("ONE_OF_OPTION", length, false, {{"option", text}, {"flags", flags}, {"type", type}, {"value", value}});
}
Op label(unsigned number) {
  return op("GUID", 21, false, {{"extended opcode", 0}, {"label", number}}, {kIfrExtensionGuid});
}

// A port block's varying parts.
struct PortBlock {
  unsigned start;  // S, the record's offset in the variable
  unsigned typeQuestion, modeQuestion, baseQuestion, irqQuestion;
  unsigned prompt;
  unsigned defaultMode, defaultBase, defaultIrq;
  unsigned label;
};

const PortBlock kPortBlocks[] = {
    {0, 0x13, 0x01, 0x02, 0x03, 4, 1, 0x03E8, 4, 0x4800},
    {12, 0x12, 0x04, 0x05, 0x06, 5, 0, 0x02F8, 3, 0x4801},
    {24, 0x11, 0x07, 0x08, 0x09, 6, 0, 0x03E8, 4, 0x4802},
    {36, 0x10, 0x0A, 0x0B, 0x0C, 7, 0, 0x02E8, 3, 0x4803},
};

class ExpectedForm {
 public:
  // Op at Offset from the package header.
  void at(unsigned offset, Op next) {
    next.offset = offset;
    ops.push_back(next);
  }
  std::vector<Op> ops;
};

std::vector<Op> expectedForm() {
  ExpectedForm form;
  form.at(0x004,
          op("FORM_SET", 39, kScope, {{"title", 2}, {"help", 3}, {"flags", 0x01}}, {kFormSetGuid, kFormSetGuid}));
  form.at(0x02B, op("DEFAULTSTORE", 6, false, {{"name", 0}, {"default id", 0}}));
  form.at(0x031, op("DEFAULTSTORE", 6, false, {{"name", 0}, {"default id", 1}}));
  form.at(0x037, op("VARSTORE", 40, false, {{"varstore", 0x4000}, {"size", 67}}, {kFormSetGuid, "MarlowbeckSetup00"}));
  form.at(0x05F, op("FORM", 6, kScope, {{"form", 0x4001}, {"title", 2}}));

  // One-byte options carry 0x00, or 0x10 as the default; the two-byte base
  // options repeat their type: 0x01, or 0x11.
  auto byteFlags = [](bool isDefault) { return isDefault ? 0x10u : 0x00u; };
  auto wordFlags = [](bool isDefault) { return isDefault ? 0x11u : 0x01u; };
  unsigned block = 0x065;
  for (const PortBlock &p : kPortBlocks) {
    form.at(block + 0x00, suppressIf());
    form.at(block + 0x02, eqIdVal(p.typeQuestion, 1, kScope));
    form.at(block + 0x08, notOp());
    form.at(block + 0x0A, end());
    form.at(block + 0x0C, oneOf(17, p.prompt, 8, p.modeQuestion, p.start + 5, 0, 0x10, 0, 2, 0));
    form.at(block + 0x1D, option(7, 19, byteFlags(p.defaultMode == 0), 0, 0));
    form.at(block + 0x24, option(7, 18, byteFlags(p.defaultMode == 1), 0, 1));
    form.at(block + 0x2B, option(7, 17, 0x00, 0, 2));
    form.at(block + 0x32, end());
    form.at(block + 0x34, end());
    form.at(block + 0x36, suppressIf());
    form.at(block + 0x38, eqIdVal(p.modeQuestion, 1, kScope));
    form.at(block + 0x3E, notOp());
    form.at(block + 0x40, eqIdVal(p.typeQuestion, 1, false));
    form.at(block + 0x46, notOp());
    form.at(block + 0x48, orOp());
    form.at(block + 0x4A, end());
    form.at(block + 0x4C, oneOf(20, 9, 27, p.baseQuestion, p.start + 6, 0, 0x11, 0x02E8, 0x03F8, 0));
    form.at(block + 0x60, option(8, 14, wordFlags(p.defaultBase == 0x02E8), 1, 0x02E8));
    form.at(block + 0x68, option(8, 12, wordFlags(p.defaultBase == 0x02F8), 1, 0x02F8));
    form.at(block + 0x70, option(8, 13, wordFlags(p.defaultBase == 0x03E8), 1, 0x03E8));
    form.at(block + 0x78, option(8, 11, wordFlags(p.defaultBase == 0x03F8), 1, 0x03F8));
    form.at(block + 0x80, end());
    form.at(block + 0x82, oneOf(17, 10, 27, p.irqQuestion, p.start + 10, 0, 0x10, 3, 4, 0));
    form.at(block + 0x93, option(7, 15, byteFlags(p.defaultIrq == 3), 0, 3));
    form.at(block + 0x9A, option(7, 16, byteFlags(p.defaultIrq == 4), 0, 4));
    form.at(block + 0xA1, end());
    form.at(block + 0xA3, label(p.label));
    form.at(block + 0xB8, end());
    block += 0xBA;
  }

  const unsigned wdt = 0x34D;
  form.at(wdt + 0x00, suppressIf());
  form.at(wdt + 0x02, eqIdVal(0x0F, 0x12, kScope));
  form.at(wdt + 0x08, notOp());
  form.at(wdt + 0x0A, end());
  form.at(wdt + 0x0C, oneOf(17, 20, 27, 0x0D, 53, 0, 0x10, 0, 1, 0));
  form.at(wdt + 0x1D, option(7, 19, 0x10, 0, 0));
  form.at(wdt + 0x24, option(7, 18, 0x00, 0, 1));
  form.at(wdt + 0x2B, end());
  form.at(wdt + 0x2D, end());
  form.at(wdt + 0x2F, suppressIf());
  form.at(wdt + 0x31, eqIdVal(0x0D, 1, kScope));
  form.at(wdt + 0x37, notOp());
  form.at(wdt + 0x39, eqIdVal(0x0F, 18, false));
  form.at(wdt + 0x3F, notOp());
  form.at(wdt + 0x41, orOp());
  form.at(wdt + 0x43, end());
  form.at(wdt + 0x45, oneOf(17, 20, 24, 0x0E, 58, 0, 0x10, 0, 2, 0));
  form.at(wdt + 0x56, option(7, 22, 0x10, 0, 0));
  form.at(wdt + 0x5D, option(7, 23, 0x00, 0, 1));
  form.at(wdt + 0x64, option(7, 21, 0x00, 0, 2));
  form.at(wdt + 0x6B, end());
  form.at(wdt + 0x6D, numeric(17, 25, 26, 0x4351, 56, 0x04, 0x10, 15, 254, 0));
  form.at(wdt + 0x7E, op("DEFAULT", 6, false, {{"default id", 0}, {"type", 0}, {"value", 38}}));
  form.at(wdt + 0x84, end());
  form.at(wdt + 0x86, end());

  const unsigned hidden = 0x3D5;
  form.at(hidden + 0x00, disableIf());
  form.at(hidden + 0x02, trueOp());
  const std::pair<unsigned, unsigned> typeQuestions[] = {{0x0F, 51}, {0x10, 39}, {0x11, 27}, {0x12, 15}, {0x13, 3}};
  unsigned at = hidden + 0x04;
  for (const auto &[question, offset] : typeQuestions) {
    form.at(at, numeric(17, 0, 0, question, offset, 0, 0x10, 0, 255, 0));
    form.at(at + 0x11, end());
    at += 0x13;
  }
  form.at(hidden + 0x63, end());

  form.at(0x43A, end());
  form.at(0x43C, end());
  return form.ops;
}

FormPackage parsedForm() { return parseFormArray(SioHiiResourceVfrBin, sizeof(SioHiiResourceVfrBin)); }

TEST(SetupForm, ArrayHoldsOneFormPackage) {
  ASSERT_EQ(sizeof(SioHiiResourceVfrBin), 1090u);
  FormPackage form = parsedForm();
  EXPECT_EQ(form.error, "");
  EXPECT_EQ(form.arraySize, 1090u);
  EXPECT_EQ(form.length, 1086u);
  EXPECT_EQ(form.type, kPackageForms);
  EXPECT_EQ(Bytes(SioHiiResourceVfrBin + 4, SioHiiResourceVfrBin + 8), (Bytes{0x3E, 0x04, 0x00, 0x02}));
}

TEST(SetupForm, OpcodesAreTheFormsTableOneByOne) {
  FormPackage form = parsedForm();
  EXPECT_EQ(form.error, "");
  std::vector<Op> expected = expectedForm();
  for (size_t i = 0; i < form.ops.size() && i < expected.size(); i++) {
    EXPECT_EQ(form.ops[i], expected[i]) << "opcode " << i;
  }
  EXPECT_EQ(form.ops.size(), expected.size());
}

// The defaults of default store 0 laid into a variable image: what each
// question's default option or default opcode writes, and which bytes get
// a default at all.
struct DefaultImage {
  Bytes values = Bytes(67, 0);
  Bytes given = Bytes(67, 0);
  bool operator==(const DefaultImage &other) const = default;
};

void PrintTo(const DefaultImage &image, std::ostream *out) {
  *out << "values " << testing::PrintToString(image.values) << " given " << testing::PrintToString(image.given);
}

TEST(SetupForm, DefaultsAreThoseOfTheSetupVariable) {
  FormPackage form = parsedForm();
  ASSERT_EQ(form.error, "");
  DefaultImage found;
  const Op *question = nullptr;
  auto store = [&](uint64_t value) {
    ASSERT_NE(question, nullptr);
    size_t offset = field(*question, "offset");
    size_t width = storageWidth(field(*question, "flags"));
    ASSERT_LE(offset + width, 67u);
    for (size_t i = 0; i < width; i++) {
      EXPECT_EQ(found.given[offset + i], 0) << "second default for offset " << offset;
      found.values[offset + i] = uint8_t(value >> (8 * i));
      found.given[offset + i] = 1;
    }
  };
  for (const Op &op : form.ops) {
    if (op.name == "ONE_OF" || op.name == "NUMERIC") {
      question = &op;
      EXPECT_EQ(field(op, "varstore"), kVarStoreId);
    } else if (op.name == "ONE_OF_OPTION" && (field(op, "flags") & 0x10) != 0) {
      store(field(op, "value"));
    } else if (op.name == "DEFAULT" && field(op, "default id") == 0) {
      store(field(op, "value"));
    }
  }
  // Records 0 to 3: Mode at 5, BaseAddress at 6, Irq at 10; record 4 (at
  // 48): Mode, Counter at 8, Irq (the count mode).
  struct RecordDefaults {
    unsigned start;
    int mode, base, irq, counter;  // -1: no default
  };
  const RecordDefaults table[] = {
      {0, 1, 0x03E8, 4, -1}, {12, 0, 0x02F8, 3, -1}, {24, 0, 0x03E8, 4, -1}, {36, 0, 0x02E8, 3, -1}, {48, 0, -1, 0, 38},
  };
  DefaultImage expected;
  auto put = [&](unsigned offset, int value, unsigned width) {
    for (unsigned i = 0; value >= 0 && i < width; i++) {
      expected.values[offset + i] = uint8_t(value >> (8 * i));
      expected.given[offset + i] = 1;
    }
  };
  for (const RecordDefaults &r : table) {
    put(r.start + 5, r.mode, 1);
    put(r.start + 6, r.base, 2);
    put(r.start + 8, r.counter, 1);
    put(r.start + 10, r.irq, 1);
  }
  EXPECT_EQ(found, expected);
}

// ---- Trailers and the device path ----------------------------------------------------

Bytes trailer(const char *signature, uint32_t size, const char *arrayName) {
  Bytes bytes(signature, signature + 6);
  bytes.push_back(1);
  for (int i = 0; i < 4; i++) {
    bytes.push_back(uint8_t(size >> (8 * i)));
  }
  const std::string module = "MarlowbeckDxe";
  bytes.insert(bytes.end(), module.begin(), module.end());
  bytes.push_back(0);
  const std::string name = arrayName;
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  return bytes;
}

Bytes bytesOf(const void *data, size_t size) {
  const uint8_t *begin = static_cast<const uint8_t *>(data);
  return Bytes(begin, begin + size);
}

TEST(SetupResources, EachArrayIsFollowedByItsTrailer) {
  ASSERT_EQ(trailer("$HUNI!", 2536, "MarlowbeckDxeStrings").size(), 46u);
  EXPECT_EQ(static_cast<const void *>(&gSioSetupStringResource.Trailer),
            static_cast<const void *>(MarlowbeckDxeStrings + 2536));
  EXPECT_EQ(bytesOf(&gSioSetupStringResource.Trailer, 46), trailer("$HUNI!", 2536, "MarlowbeckDxeStrings"));
  EXPECT_EQ(static_cast<const void *>(&gSioSetupFormResource.Trailer),
            static_cast<const void *>(SioHiiResourceVfrBin + 1090));
  EXPECT_EQ(bytesOf(&gSioSetupFormResource.Trailer, 46), trailer("$HIFR!", 1090, "SioHiiResourceVfrBin"));
}

TEST(SetupResources, DevicePathIsTheVendorNodeOfTheFormSet) {
  Bytes expected = {0x01, 0x04, 0x14, 0x00};  // hardware, vendor, 20 bytes
  // CD2E75EC-4162-411D-B7F1-E1D882E697AB as it stands in memory.
  expected.insert(expected.end(),
                  {0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41, 0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB});
  expected.insert(expected.end(), {0x7F, 0xFF, 0x04, 0x00});  // end of the entire path, 4 bytes
  ASSERT_EQ(sizeof(SioSetupDevicePath), 24u);
  EXPECT_EQ(bytesOf(&SioSetupDevicePath, sizeof(SioSetupDevicePath)), expected);
}

}  // namespace
