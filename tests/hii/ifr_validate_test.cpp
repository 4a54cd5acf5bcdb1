// SPDX-License-Identifier: BSD-2-Clause-Patent
// The validation walk over small forms written out by hand: each question
// kind in and out of range, which storage and which questions count, only
// the first forms package, and the package lists that are refused because
// a package, an opcode or a field would be read past its end. Every list
// sits in a heap block of exactly its size, so a read past it is caught.
#include "hii/ifr_validate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/firmware_services.h"
#include "support/ifr_test_support.h"

namespace {

using test::Bytes;
using test::checkBox;
using test::ExactBytes;
using test::form;
using test::forms;
using test::le16;
using test::numeric;
using test::oneOf;
using test::opCode;
using test::operator+;
using test::questionHeader;
using test::UnitPool;

// ---- The form ---------------------------------------------------------------------
// The storage 1E5AB3C7-0A6F-4B9D-8E21-3C4455667788, named "Cfg".
constexpr EFI_GUID kVarGuid = {0x1E5AB3C7, 0x0A6F, 0x4B9D, {0x8E, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x88}};
const Bytes kVarGuidBytes = {0xC7, 0xB3, 0x5A, 0x1E, 0x6F, 0x0A, 0x9D, 0x4B,
                             0x8E, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kOtherGuidBytes = {0xC7, 0xB3, 0x5A, 0x1E, 0x6F, 0x0A, 0x9D, 0x4B,
                               0x8E, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x89};
const Bytes kCfg = {'C', 'f', 'g', 0x00};

const Bytes kFormSet = test::formSet(kOtherGuidBytes);
const Bytes kEnd = test::kIfrEnd;

// A buffer varstore: 26 bytes with "Cfg".
Bytes varStore(uint16_t id, uint16_t size, const Bytes &name = kCfg, const Bytes &guid = kVarGuidBytes) {
  return test::varStore(guid, id, size, name);
}
// An EFI varstore: id, GUID, attributes 7, size, name; 30 bytes with "Cfg".
Bytes efiVarStore(uint16_t id, uint16_t size, const Bytes &name = kCfg) {
  return opCode(0x26, false, le16(id) + kVarGuidBytes + Bytes{0x07, 0x00, 0x00, 0x00} + le16(size) + name);
}
// A name/value varstore: id, GUID; 20 bytes.
Bytes nameValueStore(uint16_t id) { return opCode(0x25, false, le16(id) + kVarGuidBytes); }
Bytes option(uint64_t value, uint8_t type = 0) { return test::option(value, type); }
Bytes string(uint16_t varStore, uint16_t place, uint8_t maxSize) {
  return test::stringQuestion(varStore, place, maxSize);
}
// Suppress-if true, a scope of its own.
const Bytes kSuppressIfTrue = Bytes{0x0A, 0x82} + Bytes{0x46, 0x02} + kEnd;

// A string package's bytes are not looked at: 8 bytes.
const Bytes kStrings = test::package(0x04, {0x34, 0x00, 0x00, 0x00});
const Bytes kEndPackage = {0x04, 0x00, 0x00, 0xDF};

// The storage (id 1, 32 bytes) declared, then one form holding questions.
Bytes formWith(const Bytes &questions, const Bytes &store = varStore(1, 32)) {
  return kFormSet + store + form(1) + questions + kEnd + kEnd;
}
Bytes listWith(const Bytes &questions, const Bytes &store = varStore(1, 32)) {
  return test::rawPackageList(kStrings + forms(formWith(questions, store)) + kEndPackage);
}

// ---- Images and blocks ------------------------------------------------------------
// 32 zero bytes with the given bytes placed.
Bytes image(std::initializer_list<std::pair<size_t, Bytes>> placed) {
  Bytes out(32, 0);
  for (const auto &[at, bytes] : placed) {
    std::copy(bytes.begin(), bytes.end(), out.begin() + at);
  }
  return out;
}

using Range = std::pair<uint16_t, uint16_t>;  // offset, width

// A block list linked by hand.
class Blocks {
 public:
  explicit Blocks(const std::vector<Range> &ranges) : nodes_(ranges.size()) {
    ListInit(&head_.Link);
    for (size_t i = 0; i < ranges.size(); i++) {
      nodes_[i].Offset = ranges[i].first;
      nodes_[i].Width = ranges[i].second;
      ListInsertBefore(&head_.Link, &nodes_[i].Link);
    }
  }
  const CONFIG_BLOCK *head() const { return &head_; }

 private:
  CONFIG_BLOCK head_{};
  std::vector<CONFIG_BLOCK> nodes_;
};

// ---- Buffer responses -------------------------------------------------------------
struct BufferCase {
  const char *name;
  Bytes list;
  Bytes image;
  EFI_STATUS status;
  std::vector<Range> blocks = {{0, 32}};
};

void PrintTo(const BufferCase &c, std::ostream *out) { *out << c.name; }

class IfrBufferResponse : public testing::TestWithParam<BufferCase> {};

TEST_P(IfrBufferResponse, ChecksTheCoveredQuestionsOfTheStorage) {
  const BufferCase &c = GetParam();
  UnitPool pool;
  ExactBytes list(c.list);
  ExactBytes values(c.image);
  Blocks blocks(c.blocks);
  EXPECT_EQ(IfrValidateQuestions(list.data(), list.size(), &kVarGuid, u"Cfg", values.data(), blocks.head(), u"",
                                 nullptr, FALSE),
            c.status);
}

// Questions used below: a one-of of 1 byte at 2 with options 0, 1 and 3; a
// numeric of 2 bytes at 6 from 1 to 10; a checkbox at 8; a string of at
// most 3 characters at 10.
const Bytes kOneOf = oneOf(1, 2, 0) + option(0) + option(1) + option(3) + kEnd;
const Bytes kNumeric = numeric(1, 6, 1, 1, 10);
const Bytes kCheckBox = checkBox(1, 8);
const Bytes kString = string(1, 10, 3);

std::vector<BufferCase> BufferCases() {
  const EFI_STATUS ok = EFI_SUCCESS;
  const EFI_STATUS bad = EFI_INVALID_PARAMETER;
  const Bytes oneOf16 = oneOf(1, 4, 1) + option(0x0201, 1) + option(0x0403, 1) + kEnd;
  const Bytes badCheckBox = image({{8, {0x02}}});
  return {
      // One-of: a match at any option passes; none fails at its end.
      {"OneOfFirstOption", listWith(kOneOf), image({{2, {0x00}}}), ok},
      {"OneOfLastOption", listWith(kOneOf), image({{2, {0x03}}}), ok},
      {"OneOfNoOption", listWith(kOneOf), image({{2, {0x02}}}), bad},
      {"OneOfOfTwoBytes", listWith(oneOf16), image({{4, {0x03, 0x04}}}), ok},
      {"OneOfOfTwoBytesSecondByteDiffers", listWith(oneOf16), image({{4, {0x03, 0x05}}}), bad},
      // A scope opened inside the one-of closes before the one-of's own.
      {"OneOfScopeInsideCounted", listWith(oneOf(1, 2, 0) + option(1) + kSuppressIfTrue + option(3) + kEnd),
       image({{2, {0x03}}}), ok},
      {"OneOfScopeInsideNoOption", listWith(oneOf(1, 2, 0) + option(1) + kSuppressIfTrue + option(3) + kEnd),
       image({{2, {0x02}}}), bad},
      // Numeric of 2 bytes from 1 to 10.
      {"NumericBelowMinimum", listWith(kNumeric), image({{6, {0x00, 0x00}}}), bad},
      {"NumericAtMinimum", listWith(kNumeric), image({{6, {0x01, 0x00}}}), ok},
      {"NumericAtMaximum", listWith(kNumeric), image({{6, {0x0A, 0x00}}}), ok},
      {"NumericAboveMaximum", listWith(kNumeric), image({{6, {0x0B, 0x00}}}), bad},
      {"NumericHighByteCounts", listWith(kNumeric), image({{6, {0x05, 0x01}}}), bad},
      // A 1-byte numeric reads its byte only.
      {"NumericOfOneByte", listWith(numeric(1, 6, 0, 0, 5)), image({{6, {0x05, 0xFF}}}), ok},
      // Compared unsigned: 0x80000000 is above 0x7FFFFFFF, and
      // 0x8000000000000000 within 0x10 to 0xFFFFFFFFFFFFFFF0.
      {"NumericOfFourBytesUnsigned", listWith(numeric(1, 4, 2, 0, 0x7FFFFFFF)), image({{4, {0x00, 0x00, 0x00, 0x80}}}),
       bad},
      {"NumericOfEightBytesUnsigned", listWith(numeric(1, 0, 3, 0x10, 0xFFFFFFFFFFFFFFF0)),
       image({{0, {0, 0, 0, 0, 0, 0, 0, 0x80}}}), ok},
      {"NumericOfEightBytesAboveMaximum", listWith(numeric(1, 0, 3, 0x10, 0xFFFFFFFFFFFFFFF0)),
       image({{0, Bytes(8, 0xFF)}}), bad},
      // Checkbox: 0 and 1 only.
      {"CheckBoxZero", listWith(kCheckBox), image({}), ok},
      {"CheckBoxOne", listWith(kCheckBox), image({{8, {0x01}}}), ok},
      {"CheckBoxTwo", listWith(kCheckBox), badCheckBox, bad},
      // String of at most 3 characters: "ab" and its terminator fit, "abc"
      // and its terminator do not.
      {"StringEmpty", listWith(kString), image({}), ok},
      {"StringOfTwo", listWith(kString), image({{10, {'a', 0, 'b', 0, 0, 0}}}), ok},
      {"StringOfThree", listWith(kString), image({{10, {'a', 0, 'b', 0, 'c', 0, 0, 0}}}), bad},
      {"StringOfThreeAtAnOddOffset", listWith(string(1, 11, 3)), image({{11, {'a', 0, 'b', 0, 'c', 0, 0, 0}}}), bad},
      // Questions not examined.
      {"QuestionOutsideEveryBlock", listWith(kCheckBox), badCheckBox, ok, {{0, 8}, {9, 4}}},
      {"QuestionPartlyCovered", listWith(kNumeric), image({}), ok, {{0, 7}}},
      {"QuestionOfAnotherStorage", listWith(checkBox(2, 8)), badCheckBox, ok},
      {"SecondMatchingStorageIgnored", listWith(checkBox(2, 8), varStore(1, 32) + varStore(2, 32)), badCheckBox, ok},
      // A form before the storage's declaration ends the walk.
      {"FormBeforeTheStorage",
       test::rawPackageList(
           forms(kFormSet + form(1) + kCheckBox + kEnd + varStore(1, 32) + form(2) + kCheckBox + kEnd + kEnd)),
       badCheckBox, ok},
      {"FormMapBeforeTheStorage",
       test::rawPackageList(forms(kFormSet + opCode(0x5D, true, le16(1)) + kCheckBox + kEnd + varStore(1, 32) + kEnd)),
       badCheckBox, ok},
      // A question before any storage matched, or past the storage's size.
      {"QuestionBeforeTheStorage", test::rawPackageList(forms(kFormSet + kCheckBox + varStore(1, 32) + kEnd)),
       image({}), bad},
      {"QuestionPastTheStorageSize", listWith(kCheckBox, varStore(1, 8)), image({}), bad},
      {"QuestionEndingAtTheStorageSize", listWith(kCheckBox, varStore(1, 9)), image({}), ok},
      // Which declarations match, shown by a bad value: a storage that does
      // not match leaves the form before any storage, and the walk ends.
      {"StorageOfAnotherGuid", listWith(kCheckBox, varStore(1, 32, kCfg, kOtherGuidBytes)), badCheckBox, ok},
      {"StorageOfALongerName", listWith(kCheckBox, varStore(1, 32, {'C', 'f', 'g', '2', 0})), badCheckBox, ok},
      {"StorageOfAShorterName", listWith(kCheckBox, varStore(1, 32, {'C', 'f', 0})), badCheckBox, ok},
      // The name must end inside its opcode.
      {"StorageNameWithoutTerminator", listWith(kCheckBox, varStore(1, 32, {'C', 'f', 'g'})), badCheckBox, ok},
      // Too short for its id and size: 18 bytes hold the header and GUID.
      {"StorageTooShortForItsFields", listWith(kCheckBox, opCode(0x24, false, kVarGuidBytes)), badCheckBox, ok},
      {"EfiStorage", listWith(kCheckBox, efiVarStore(1, 32)), badCheckBox, bad},
      {"EfiStorageSize", listWith(kCheckBox, efiVarStore(1, 8)), image({}), bad},
      {"EfiStorageOfAnotherName", listWith(kCheckBox, efiVarStore(1, 32, {'C', 'F', 'g', 0})), badCheckBox, ok},
      // 26 bytes: no room for a name, so it is not looked at.
      {"EfiStorageTooShort",
       listWith(kCheckBox, opCode(0x26, false, le16(1) + kVarGuidBytes + Bytes{7, 0, 0, 0} + le16(32))), badCheckBox,
       ok},
      // A name/value storage matches by GUID and has no size.
      {"NameValueStorageHasNoSize", listWith(kCheckBox, nameValueStore(1)), image({}), bad},
      // Only the first forms package is walked.
      {"FirstFormsPackageOnly",
       test::rawPackageList(forms(formWith(checkBox(1, 0))) + forms(formWith(kCheckBox)) + kEndPackage), badCheckBox,
       ok},
      {"FirstFormsPackageAfterOthers", test::rawPackageList(kStrings + kStrings + forms(formWith(kCheckBox))),
       badCheckBox, bad},
      {"NoFormsPackage", test::rawPackageList(kStrings + kEndPackage), badCheckBox, ok},
      {"FormsPackageOfItsHeaderOnly", test::rawPackageList(forms({}) + forms(formWith(kCheckBox))), badCheckBox, ok},
      {"ListOfItsHeaderOnly", test::rawPackageList({}), badCheckBox, ok},
      // An opcode that ends exactly where its package ends.
      {"StorageEndingTheList", test::rawPackageList(forms(kFormSet + varStore(1, 32))), image({}), ok},
      {"ShortStorageEndingTheList", test::rawPackageList(forms(kFormSet + opCode(0x24, false, kVarGuidBytes))),
       image({}), ok},
  };
}

INSTANTIATE_TEST_SUITE_P(IfrValidateQuestions, IfrBufferResponse, testing::ValuesIn(BufferCases()),
                         [](const testing::TestParamInfo<BufferCase> &info) { return std::string(info.param.name); });

// The ASCII name's bytes are widened as signed 8-bit values: 0xE9 names
// the character 0xFFE9, not 0x00E9. Matched, the storage's bad checkbox
// is found; unmatched, the walk ends at the form.
TEST(IfrValidateQuestions, StorageNameBytesWidenSigned) {
  UnitPool pool;
  ExactBytes list(listWith(kCheckBox, varStore(1, 32, {'C', 0xE9, 0})));
  ExactBytes values(image({{8, {0x02}}}));
  Blocks blocks({{0, 32}});
  const CHAR16 widened[] = {u'C', 0xFFE9, 0};
  const CHAR16 latin[] = {u'C', 0x00E9, 0};
  EXPECT_EQ(IfrValidateQuestions(list.data(), list.size(), &kVarGuid, widened, values.data(), blocks.head(), u"",
                                 nullptr, FALSE),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(IfrValidateQuestions(list.data(), list.size(), &kVarGuid, latin, values.data(), blocks.head(), u"", nullptr,
                                 FALSE),
            EFI_SUCCESS);
}

// ---- Lists that do not hold up ----------------------------------------------------
struct MalformedCase {
  const char *name;
  Bytes list;
};

void PrintTo(const MalformedCase &c, std::ostream *out) { *out << c.name; }

class IfrMalformedList : public testing::TestWithParam<MalformedCase> {};

TEST_P(IfrMalformedList, IsRefusedWithNothingReadPastIt) {
  UnitPool pool;
  ExactBytes list(GetParam().list);
  ExactBytes values(image({}));
  Blocks blocks({{0, 32}});
  EXPECT_EQ(IfrValidateQuestions(list.data(), list.size(), &kVarGuid, u"Cfg", values.data(), blocks.head(), u"",
                                 nullptr, FALSE),
            EFI_INVALID_PARAMETER);
}

// The list ends with the given bytes of the forms package, which holds the
// storage and an open form before them.
Bytes endingWith(const Bytes &tail) { return test::rawPackageList(forms(kFormSet + varStore(1, 32) + form(1) + tail)); }

std::vector<MalformedCase> MalformedCases() {
  Bytes formsBody = formWith(kCheckBox);
  // A 17-byte numeric of size code 3: header, question, flags and 3 bytes.
  Bytes shortNumeric = opCode(0x07, false, questionHeader(1, 0) + Bytes{0x03, 0x00, 0x00, 0x00});
  return {
      {"PackageHeaderCutByTheList", test::rawPackageList(Bytes{0x04, 0x00})},
      {"PackageRunsPastTheList", test::rawPackageList(kStrings + Bytes{0x80, 0x00, 0x00, 0x02} + formsBody)},
      {"PackageOfLengthZero", test::rawPackageList(Bytes{0x00, 0x00, 0x00, 0x04} + forms(formsBody))},
      {"PackageOfLengthThree", test::rawPackageList(Bytes{0x03, 0x00, 0x00, 0x04} + forms(formsBody))},
      {"FormsPackageOfLengthZero", test::rawPackageList(Bytes{0x00, 0x00, 0x00, 0x02} + formsBody)},
      {"OpCodeHeaderCutByThePackage", endingWith({0x29})},
      {"OpCodeOfLengthZero", test::rawPackageList(forms(kFormSet + Bytes{0x02, 0x00} + formsBody))},
      {"OpCodeOfLengthOne", test::rawPackageList(forms(kFormSet + Bytes{0x02, 0x81, 0x00} + formsBody))},
      {"OpCodeRunsPastThePackage", endingWith({0x06, 0x0E, 0x05, 0x00})},
      {"OpCodeRunsPastThePackageIntoTheNext",
       test::rawPackageList(forms(kFormSet + varStore(1, 32) + form(1) + Bytes{0x06, 0x0E}) + kStrings)},
      // Questions too short for the fields their check reads.
      {"OneOfWithoutItsFlags", endingWith(opCode(0x05, true, questionHeader(1, 0)))},
      {"CheckBoxWithoutItsOffset", endingWith(opCode(0x06, false, Bytes{5, 0, 6, 0, 7, 0, 1, 0, 0}))},
      {"NumericOfSizeEightIn17Bytes", endingWith(shortNumeric)},
      {"NumericWithoutItsMaximum", endingWith(opCode(0x07, false, questionHeader(1, 0) + Bytes{0x01, 0x01, 0x00}))},
      {"StringWithoutItsMaxSize", endingWith(opCode(0x1C, false, questionHeader(1, 0) + Bytes{0x00}))},
      // An option of 4 bytes holds no value.
      {"OptionOfLengthFour", endingWith(oneOf(1, 0, 0) + option(1) + Bytes{0x09, 0x04, 0x08, 0x00})},
  };
}

INSTANTIATE_TEST_SUITE_P(IfrValidateQuestions, IfrMalformedList, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase> &info) {
                           return std::string(info.param.name);
                         });

// An option of 28 bytes holds 22 value bytes, of which the first 8 count:
// value 1 matches when they read 1 whatever follows, and not when the
// second byte is set; one of 7 bytes holds one.
TEST(IfrValidateQuestions, OptionValueIsWhatTheOpCodeHolds) {
  UnitPool pool;
  Blocks blocks({{0, 32}});
  ExactBytes values(image({{0, {0x01}}}));
  const Bytes header = le16(8) + Bytes{0x00, 0x03};
  const std::vector<std::pair<Bytes, EFI_STATUS>> candidates = {
      {opCode(0x09, false, header + Bytes{0x01} + Bytes(21, 0xEE)), EFI_INVALID_PARAMETER},
      {opCode(0x09, false, header + Bytes{0x01} + Bytes(7, 0x00) + Bytes(14, 0xEE)), EFI_SUCCESS},
      {opCode(0x09, false, le16(8) + Bytes{0x00, 0x00, 0x01}), EFI_SUCCESS}};
  for (const auto &[candidate, expected] : candidates) {
    ExactBytes list(endingWith(oneOf(1, 0, 0) + candidate + kEnd));
    EXPECT_EQ(IfrValidateQuestions(list.data(), list.size(), &kVarGuid, u"Cfg", values.data(), blocks.head(), u"",
                                   nullptr, FALSE),
              expected);
  }
}

// ---- Name/value responses ---------------------------------------------------------
// The string protocol of the package list: one language, the names below.
const std::map<uint16_t, std::u16string> kNames = {
    {0x10, u"Speed"}, {0x11, u"Mode"}, {0x12, u"Label"}, {0x13, u"Absent"}, {0x14, u""}};

EFI_STATUS EFIAPI FakeGetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *, EFI_HII_HANDLE, EFI_STRING_ID StringId,
                                EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **) {
  auto found = kNames.find(StringId);
  if (found == kNames.end()) {
    return EFI_NOT_FOUND;
  }
  UINTN size = (found->second.size() + 1) * sizeof(CHAR16);
  if (*StringSize < size) {
    *StringSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(String, found->second.c_str(), size);
  *StringSize = size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, CHAR8 *Languages,
                                   UINTN *LanguagesSize) {
  const char languages[] = "en-US";
  if (*LanguagesSize < sizeof(languages)) {
    *LanguagesSize = sizeof(languages);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, languages, sizeof(languages));
  *LanguagesSize = sizeof(languages);
  return EFI_SUCCESS;
}

struct NameValueCase {
  const char *name;
  Bytes questions;
  std::u16string elements;  // after the header
  EFI_STATUS status;
};

void PrintTo(const NameValueCase &c, std::ostream *out) { *out << c.name; }

class IfrNameValueResponse : public testing::TestWithParam<NameValueCase> {
 protected:
  IfrNameValueResponse() : savedStrings_(gHiiString), savedRuntime_(gRuntimeServices) {
    strings_.GetString = FakeGetString;
    strings_.GetLanguages = FakeGetLanguages;
    gHiiString = &strings_;
    gRuntimeServices = pool.platform().systemTable()->RuntimeServices;
    baseline_ = pool.liveAllocations();
  }
  ~IfrNameValueResponse() override {
    EXPECT_EQ(pool.liveAllocations(), baseline_) << "every fetched name released";
    gHiiString = savedStrings_;
    gRuntimeServices = savedRuntime_;
  }
  UnitPool pool;

 private:
  EFI_HII_STRING_PROTOCOL strings_{};
  EFI_HII_STRING_PROTOCOL *savedStrings_;
  EFI_RUNTIME_SERVICES *savedRuntime_;
  size_t baseline_ = 0;
};

TEST_P(IfrNameValueResponse, ChecksEachNamedQuestion) {
  const NameValueCase &c = GetParam();
  ExactBytes list(listWith(c.questions, nameValueStore(1)));
  std::u16string response = u"GUID=c7b35a1e6f0a9d4b8e213c4455667788&NAME=0043&PATH=7fff0400" + c.elements;
  EXPECT_EQ(IfrValidateQuestions(list.data(), list.size(), &kVarGuid, u"Cfg", nullptr, nullptr,
                                 reinterpret_cast<const CHAR16 *>(response.c_str()),
                                 reinterpret_cast<EFI_HII_HANDLE>(0x4D42), TRUE),
            c.status);
}

// Speed is numeric (1 to 10, 1 byte), Mode a one-of (0 or 1) and a
// checkbox, Label a string; names are fetched by their string ids.
INSTANTIATE_TEST_SUITE_P(
    IfrValidateQuestions, IfrNameValueResponse,
    testing::Values(
        NameValueCase{"NumericInRange", numeric(1, 0x10, 0, 1, 10), u"&Speed=a&Mode=1", EFI_SUCCESS},
        NameValueCase{"NumericAboveMaximum", numeric(1, 0x10, 0, 1, 10), u"&Mode=1&Speed=b", EFI_INVALID_PARAMETER},
        // Only the low byte of a 1-byte numeric counts: 0x105 reads as 5.
        NameValueCase{"NumericComparesItsOwnSize", numeric(1, 0x10, 0, 1, 10), u"&Speed=105", EFI_SUCCESS},
        NameValueCase{"CheckBoxTwo", checkBox(1, 0x11), u"&Speed=a&Mode=2", EFI_INVALID_PARAMETER},
        NameValueCase{"OneOfAmongItsOptions", oneOf(1, 0x11, 0) + option(0) + option(1) + kEnd, u"&Mode=1",
                      EFI_SUCCESS},
        NameValueCase{"OneOfAmongNone", oneOf(1, 0x11, 0) + option(0) + option(1) + kEnd, u"&Mode=2",
                      EFI_INVALID_PARAMETER},
        // The string is measured from Label's second character to the end
        // of the response: "abel=abc" and its terminator, 18 bytes.
        NameValueCase{"StringFitsItsMaxSize", string(1, 0x12, 9), u"&Label=abc", EFI_SUCCESS},
        NameValueCase{"StringLongerThanItsMaxSize", string(1, 0x12, 8), u"&Label=abc", EFI_INVALID_PARAMETER},
        // Questions that are not checked: a name the response lacks, a
        // string id with no string, an empty name.
        NameValueCase{"NameNotInTheResponse", checkBox(1, 0x13), u"&Mode=2", EFI_SUCCESS},
        NameValueCase{"NameNotFetched", checkBox(1, 0x20), u"&Mode=2", EFI_SUCCESS},
        NameValueCase{"EmptyName", checkBox(1, 0x14), u"&=2", EFI_SUCCESS},
        NameValueCase{"QuestionOfAnotherStorage", checkBox(2, 0x11), u"&Mode=2", EFI_SUCCESS}),
    [](const testing::TestParamInfo<NameValueCase> &info) { return std::string(info.param.name); });

}  // namespace
