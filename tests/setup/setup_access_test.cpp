// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's configuration access, called as a form browser does on
// the handle the setup image installed, and the RS232/RS485 questions it
// inserted into the registered form. Configuration text and opcode bytes
// are spelled out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/uefi_hii.h"
#include "platform/uefi/uefi_ifr.h"
#include "setup/setup_resources.h"
#include "sim/hii/hii_database.h"
#include "sim/hii/hii_package_list.h"
#include "sim/hii/ifr_parser.h"
#include "sim/images/host_image.h"
#include "support/case_printer.h"
#include "support/front_page_forms.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;

constexpr EFI_GUID kSetupGuid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
constexpr EFI_GUID kConfigAccessGuid = {0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};
// The registered list: the two arrays' packages (3642 bytes, 16 more with
// the form set's second class GUID of a front-page build) and the
// device-path package (28 bytes).
constexpr uint64_t kListSize = 3642u + (MARLOWBECK_TEST_SETUP_FRONT_PAGE ? 16u : 0u) + 28u;

// The form set GUID's bytes as they lie in memory.
const std::u16string kGuidHex = u"ec752ecd62411d41b7f1e1d882e697ab";
// The variable's name, four digits per character.
const std::u16string kNameHex = u"004d00610072006c006f0077006200650063006b0053006500740075007000300030";
// The setup handle's device path: a vendor node of the form set GUID, then
// the end node.
const std::u16string kHeader = u"GUID=" + kGuidHex + u"&NAME=" + kNameHex + u"&PATH=01041400" + kGuidHex + u"7fff0400";
const std::u16string kOtherHeader =
    u"GUID=00112233445566778899aabbccddeeff&NAME=" + kNameHex + u"&PATH=01041400" + kGuidHex + u"7fff0400";

std::vector<uint8_t> uart0Board(uint8_t comDefault) {
  return {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, comDefault, 0xFF};
}

// The variable as the first boot over uart0Board(1) leaves it.
std::vector<uint8_t> createdVariable() {
  return {0, 0, 0, 1, 0, 1, 0xE8, 0x03, 0,    0, 4,  0, 0, 0, 0, 0, 0, 0, 0xF8, 0x02, 0,    0, 3,
          0, 0, 0, 0, 0, 0, 0,    0xE8, 0x03, 0, 0,  4, 0, 0, 0, 0, 0, 0, 0,    0xE8, 0x02, 0, 0,
          3, 0, 0, 0, 0, 0, 0,    0,    0,    0, 38, 0, 0, 0, 3, 1, 0, 0, 0,    0,    0};
}

// A block's VALUE: its bytes as one little-endian number, most significant
// digit first.
std::u16string valueHex(const std::vector<uint8_t> &block) {
  static const char16_t digits[] = u"0123456789abcdef";
  std::u16string text;
  for (auto b = block.rbegin(); b != block.rend(); ++b) {
    text += digits[*b >> 4];
    text += digits[*b & 0xF];
  }
  return text;
}

std::u16string wholeVariable(const std::vector<uint8_t> &block) {
  return kHeader + u"&OFFSET=0&WIDTH=0000000000000043&VALUE=" + valueHex(block);
}

sim::BootPlan setupPlan(std::vector<uint8_t> board) {
  sim::BootPlan plan = test::setupPlan();
  plan.board.boardTable = board;
  return plan;
}

class SetupAccess : public testing::Test {
 protected:
  SetupAccess() : run_(setupPlan(uart0Board(1))) {}
  void SetUp() override {
    ASSERT_EQ(run_.status, EFI_SUCCESS);
    std::vector<sim::HandleObject *> handles = platform().handlesWith(kConfigAccessGuid);
    ASSERT_EQ(handles.size(), 1u);
    void *interface = nullptr;
    ASSERT_EQ(platform().handleProtocol(handles[0], kConfigAccessGuid, &interface), EFI_SUCCESS);
    access_ = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
  }
  sim::Platform &platform() { return run_.platform(); }
  std::vector<uint8_t> stored() { return run_.nv.get(u"MarlowbeckSetup00", kSetupGuid)->data; }

  struct Extracted {
    EFI_STATUS status;
    std::optional<size_t> progress;  // characters from the request's start
    bool progressNull;
    std::optional<std::u16string> results;
  };
  Extracted extract(const std::u16string *request) {
    const CHAR16 *text = request ? reinterpret_cast<const CHAR16 *>(request->c_str()) : nullptr;
    const CHAR16 *progress = reinterpret_cast<const CHAR16 *>(u"unset");
    EFI_STRING results = nullptr;
    Extracted e{access_->ExtractConfig(access_, text, &progress, &results), std::nullopt, progress == nullptr,
                std::nullopt};
    if (progress != nullptr && text != nullptr) {
      e.progress = static_cast<size_t>(progress - text);
    }
    if (results != nullptr) {
      e.results = std::u16string(reinterpret_cast<const char16_t *>(results));
      platform().memory().freePool(results);
    }
    return e;
  }
  EFI_STATUS route(const std::u16string &configuration, size_t *progressAt) {
    const CHAR16 *text = reinterpret_cast<const CHAR16 *>(configuration.c_str());
    const CHAR16 *progress = nullptr;
    EFI_STATUS status = access_->RouteConfig(access_, text, &progress);
    *progressAt = static_cast<size_t>(progress - text);
    return status;
  }

  BootRun run_;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access_ = nullptr;
};

// The working copy equals the stored variable, the board's COM type included.
TEST_F(SetupAccess, ExtractWithoutRequestAnswersTheWholeWorkingCopy) {
  Extracted e = extract(nullptr);
  EXPECT_EQ(e.status, EFI_SUCCESS);
  EXPECT_TRUE(e.progressNull);
  ASSERT_TRUE(e.results);
  EXPECT_EQ(*e.results, wholeVariable(createdVariable()));
}

TEST_F(SetupAccess, ExtractWithOnlyTheHeaderAnswersTheWholeVariable) {
  Extracted e = extract(&kHeader);
  EXPECT_EQ(e.status, EFI_SUCCESS);
  EXPECT_EQ(e.progress, kHeader.size());
  ASSERT_TRUE(e.results);
  EXPECT_EQ(*e.results, wholeVariable(createdVariable()));
}

TEST_F(SetupAccess, ExtractOfOneByteAnswersRecord0sMode) {
  std::u16string request = kHeader + u"&OFFSET=5&WIDTH=1";
  Extracted e = extract(&request);
  EXPECT_EQ(e.status, EFI_SUCCESS);
  ASSERT_TRUE(e.results);
  EXPECT_EQ(*e.results, request + u"&VALUE=01");
}

TEST_F(SetupAccess, ExtractRefusals) {
  Extracted other = extract(&kOtherHeader);
  EXPECT_EQ(other.status, EFI_NOT_FOUND);
  EXPECT_EQ(other.progress, 0u);
  EXPECT_FALSE(other.results);
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  EXPECT_EQ(access_->ExtractConfig(access_, nullptr, nullptr, &results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(access_->ExtractConfig(access_, nullptr, &progress, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(results, nullptr);
}

// Each allocation of a whole-variable ExtractConfig failed in turn: the
// call fails and leaves no pool block behind.
TEST_F(SetupAccess, ExtractFreesWhatItBuiltOnEveryReturn) {
  sim::Memory &memory = platform().memory();
  unsigned first = memory.allocationCount();
  size_t live = memory.live().size();
  ASSERT_EQ(extract(nullptr).status, EFI_SUCCESS);
  unsigned made = memory.allocationCount() - first;
  ASSERT_GE(made, 2u) << "the header and the request";
  EXPECT_EQ(memory.live().size(), live);
  for (unsigned nth = 1; nth <= made; nth++) {
    memory.faults().failNth = {memory.allocationCount() + nth};
    Extracted e = extract(nullptr);
    memory.faults().failNth.clear();
    EXPECT_NE(e.status, EFI_SUCCESS) << "allocation " << nth;
    EXPECT_FALSE(e.results) << "allocation " << nth;
    EXPECT_EQ(memory.live().size(), live) << "allocation " << nth;
  }
}

// A submit of one byte stores the whole working copy: record 0's mode
// changes and the stored COM type stays.
TEST_F(SetupAccess, RouteStoresTheWholeWorkingCopy) {
  std::u16string configuration = kHeader + u"&OFFSET=5&WIDTH=1&VALUE=00";
  size_t progress = 0;
  EXPECT_EQ(route(configuration, &progress), EFI_SUCCESS);
  std::vector<uint8_t> expected = createdVariable();
  expected[5] = 0;
  EXPECT_EQ(stored(), expected);
  Extracted e = extract(nullptr);
  ASSERT_TRUE(e.results);
  EXPECT_EQ(*e.results, wholeVariable(expected));
}

TEST_F(SetupAccess, RouteRefusals) {
  size_t progress = 99;
  EXPECT_EQ(route(kOtherHeader + u"&OFFSET=5&WIDTH=1&VALUE=00", &progress), EFI_NOT_FOUND);
  EXPECT_EQ(progress, 0u);
  EXPECT_EQ(stored(), createdVariable());
  const CHAR16 *p = nullptr;
  const CHAR16 *text = reinterpret_cast<const CHAR16 *>(kHeader.c_str());
  EXPECT_EQ(access_->RouteConfig(nullptr, text, &p), EFI_INVALID_PARAMETER);
  EXPECT_EQ(access_->RouteConfig(access_, nullptr, &p), EFI_INVALID_PARAMETER);
  EXPECT_EQ(access_->RouteConfig(access_, text, nullptr), EFI_INVALID_PARAMETER);
}

struct CallbackCase {
  const char *name;
  EFI_BROWSER_ACTION action;
  bool nullValue;
  bool nullRequest;
  EFI_STATUS expected;
};

class SetupCallback : public SetupAccess, public testing::WithParamInterface<CallbackCase> {};

// Nothing is written through Value or ActionRequest.
TEST_P(SetupCallback, AnswersByActionAlone) {
  const CallbackCase &c = GetParam();
  EFI_IFR_TYPE_VALUE value;
  std::memset(&value, 0x5A, sizeof(value));
  EFI_BROWSER_ACTION_REQUEST request = 0x77;
  EXPECT_EQ(access_->Callback(access_, c.action, 0x4850, 0, c.nullValue ? nullptr : &value,
                              c.nullRequest ? nullptr : &request),
            c.expected);
  EXPECT_EQ(request, 0x77u);
  EXPECT_EQ(value.u64, 0x5A5A5A5A5A5A5A5Aull);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupCallback,
    testing::Values(CallbackCase{"ChangingWithValue", EFI_BROWSER_ACTION_CHANGING, false, false, EFI_SUCCESS},
                    CallbackCase{"RetrieveWithValue", EFI_BROWSER_ACTION_RETRIEVE, false, false, EFI_SUCCESS},
                    CallbackCase{"ChangingNullValue", EFI_BROWSER_ACTION_CHANGING, true, false, EFI_INVALID_PARAMETER},
                    CallbackCase{"FormOpenNullValue", EFI_BROWSER_ACTION_FORM_OPEN, true, false, EFI_UNSUPPORTED},
                    CallbackCase{"FormCloseNullValue", EFI_BROWSER_ACTION_FORM_CLOSE, true, false, EFI_UNSUPPORTED},
                    CallbackCase{"Changed", EFI_BROWSER_ACTION_CHANGED, false, false, EFI_UNSUPPORTED},
                    CallbackCase{"Submitted", EFI_BROWSER_ACTION_SUBMITTED, false, false, EFI_UNSUPPORTED},
                    CallbackCase{"DefaultStandard", EFI_BROWSER_ACTION_DEFAULT_STANDARD, false, false, EFI_UNSUPPORTED},
                    CallbackCase{"NullRequest", EFI_BROWSER_ACTION_RETRIEVE, false, true, EFI_INVALID_PARAMETER}),
    [](const auto &info) { return std::string(info.param.name); });

// Unload takes the setup handle's protocols and the package list with it.
TEST_F(SetupAccess, UnloadWithdrawsTheSetupPage) {
  ASSERT_EQ(platform().hiiDatabase().lists().size(), 1u);
  EXPECT_EQ(platform().requestUnload(run_.boot.driver()), EFI_SUCCESS);
  EXPECT_TRUE(platform().handlesWith(kConfigAccessGuid).empty());
  EXPECT_TRUE(platform().hiiDatabase().lists().empty() || platform().hiiDatabase().lists()[0] == nullptr);
  for (const std::string &left : platform().leftoversOf(run_.boot.driver().id)) {
    EXPECT_NE(left.rfind("installed protocol", 0), 0u) << left;
  }
}

// ---- The RS232/RS485 questions ------------------------------------------------------------

// Label 0x4800 + n as the form holds it.
std::vector<uint8_t> labelBytes(uint8_t instance) {
  return {0x5F, 0x15, 0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41,
          0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE, 0x00, uint8_t(instance),
          0x48};
}

// The one-of of UART instance n with the two options' flags.
std::vector<uint8_t> questionBytes(uint8_t instance, uint8_t rs232Flags, uint8_t rs485Flags) {
  return {0x05,
          0x91,
          0x1C,
          0x00,
          0x1F,
          0x00,
          uint8_t(0x50 + instance),
          0x48,
          0x00,
          0x40,
          uint8_t(0x3D + instance),
          0x00,
          0x04,
          0x00,
          0x00,
          0x00,
          0x00,
          0x09,
          0x07,
          0x1D,
          0x00,
          rs232Flags,
          0x00,
          0x00,
          0x09,
          0x07,
          0x1E,
          0x00,
          rs485Flags,
          0x00,
          0x01,
          0x29,
          0x02};
}

bool holds(const std::vector<uint8_t> &image, const std::vector<uint8_t> &bytes) {
  return std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) != image.end();
}

struct QuestionCase {
  const char *name;
  std::vector<uint8_t> board;
  std::optional<std::vector<uint8_t>> stored;    // the variable before the boot
  std::optional<std::vector<uint8_t>> question;  // what follows label 0x4800 + instance
  uint8_t instance;
};

std::vector<uint8_t> storedWithUart(uint8_t instance) {
  std::vector<uint8_t> v = createdVariable();
  v[3] = 0x01;
  v[4] = instance;
  return v;
}

// The created variable with record 0's type changed.
std::vector<uint8_t> storedWithType(uint8_t type) {
  std::vector<uint8_t> v = createdVariable();
  v[3] = type;
  return v;
}

class SetupQuestions : public testing::TestWithParam<QuestionCase> {};

TEST_P(SetupQuestions, InsertedAfterTheLabelOfTheUart) {
  const QuestionCase &c = GetParam();
  sim::BootPlan plan = setupPlan(c.board);
  std::optional<std::vector<uint8_t>> stored = c.stored;
  plan.beforeEntry = [stored](sim::Platform &platform, sim::ImageRecord &) {
    if (stored) {
      platform.nv().set(u"MarlowbeckSetup00", kSetupGuid, 7, *stored);
    }
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  std::vector<const sim::HiiRegisteredList *> lists = run.platform().hiiDatabase().lists();
  ASSERT_EQ(lists.size(), 1u);
  std::vector<uint8_t> image = lists[0]->image();
  // The registered list, its device-path package and the question.
  EXPECT_EQ(image.size(), kListSize + (c.question ? 33u : 0u));
  if (c.question) {
    std::vector<uint8_t> expected = labelBytes(c.instance);
    expected.insert(expected.end(), c.question->begin(), c.question->end());
    EXPECT_TRUE(holds(image, expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupQuestions,
    testing::Values(
        QuestionCase{"Rs485Default", uart0Board(1), std::nullopt, questionBytes(0, 0x00, 0x10), 0},
        QuestionCase{"Rs232Default", uart0Board(0), std::nullopt, questionBytes(0, 0x10, 0x00), 0},
        QuestionCase{"AnyOtherDefaultIsRs485", uart0Board(2), std::nullopt, questionBytes(0, 0x00, 0x10), 0},
        QuestionCase{"FirstSelectableRecordDecides",
                     {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x00, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF},
                     std::nullopt,
                     questionBytes(0, 0x00, 0x10),
                     0},
        QuestionCase{
            "NotSelectable", {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x00, 0x01, 0xFF}, std::nullopt, std::nullopt, 0},
        // Any non-zero flag makes the record selectable: the first one,
        // with flag 2, gives the default.
        QuestionCase{"FirstNonZeroFlagDecides",
                     {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x02, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF},
                     std::nullopt,
                     questionBytes(0, 0x10, 0x00),
                     0},
        // Record 0 is an LPT (type 3) of instance 0 and no record is a
        // UART: UART 0's selectable block gives no question.
        QuestionCase{"RecordOfAnotherType", uart0Board(1), storedWithType(0x03), std::nullopt, 0},
        // A three-byte COM-mode record has no default byte of its own.
        QuestionCase{"RecordShorterThanItsKind",
                     {0x00, 0x04, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01, 0x02, 0xFF},
                     std::nullopt,
                     std::nullopt,
                     0},
        QuestionCase{"Instance3",
                     {0x00, 0x04, 0x01, 0x03, 0x02, 0x04, 0x01, 0x01, 0xFF},
                     storedWithUart(3),
                     questionBytes(3, 0x00, 0x10),
                     3},
        // The form has no label for instances 4 and 5.
        QuestionCase{"Instance4HasNoLabel",
                     {0x00, 0x04, 0x01, 0x04, 0x02, 0x04, 0x01, 0x01, 0xFF},
                     storedWithUart(4),
                     std::nullopt,
                     4},
        QuestionCase{"Instance5HasNoLabel",
                     {0x00, 0x04, 0x01, 0x05, 0x02, 0x04, 0x01, 0x01, 0xFF},
                     storedWithUart(5),
                     std::nullopt,
                     5}),
    [](const auto &info) { return std::string(info.param.name); });

// The question ids of the registered form set (its forms package, type
// 0x02, after the 4-byte package header), as the emulator's IFR
// reader finds them.
std::vector<uint16_t> questionIds(BootRun &run) {
  std::vector<const sim::HiiRegisteredList *> lists = run.platform().hiiDatabase().lists();
  EXPECT_EQ(lists.size(), 1u);
  std::vector<uint16_t> ids;
  for (const sim::HiiPackage *forms : lists.at(0)->packagesOfType(0x02)) {
    sim::IfrForms parsed = sim::parseIfrForms(forms->bytes.data() + 4, forms->bytes.size() - 4);
    EXPECT_EQ(parsed.error, "");
    for (const sim::IfrFormSet &formSet : parsed.formSets) {
      for (const sim::IfrQuestion &question : formSet.questions) {
        ids.push_back(question.questionId);
      }
    }
  }
  return ids;
}

// Records 0 and 1 both stand for UART instance 0 (the variable holds two
// records in use): its question is inserted once, and every question id
// of the form set stays unique.
TEST(SetupQuestionsPerUart, TwoRecordsOfOneUartInsertOneQuestion) {
  std::vector<uint8_t> stored = createdVariable();
  std::copy(stored.begin(), stored.begin() + 12, stored.begin() + 12);
  sim::BootPlan plan = setupPlan(uart0Board(1));
  plan.beforeEntry = [stored](sim::Platform &platform, sim::ImageRecord &) {
    platform.nv().set(u"MarlowbeckSetup00", kSetupGuid, 7, stored);
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  std::vector<uint16_t> ids = questionIds(run);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x4850), 1);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a question id is used twice";
}

// What the setup page registers, as the emulated database holds it on a
// board that inserts no question: the form set's GUID, the length of the
// whole list, the packages of the string array and of the form array back
// to back (each array without its leading 4-byte size, 2532 and 1086
// bytes), the device-path package the database adds for the setup handle
// (4 + 24 bytes), and the end package. The arrays' contents are checked
// field by field against the form's tables in setup_resources_test.cpp.
TEST(SetupRegistration, ListIsTheTwoArraysUnderTheFormSetGuid) {
  BootRun run(setupPlan({0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x00, 0x01, 0xFF}));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  std::vector<const sim::HiiRegisteredList *> lists = run.platform().hiiDatabase().lists();
  ASSERT_EQ(lists.size(), 1u);
  std::vector<uint8_t> image = lists[0]->image();
  ASSERT_EQ(image.size(), kListSize);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 16),
            (std::vector<uint8_t>{0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41, 0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6,
                                  0x97, 0xAB}));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 16, image.begin() + 20),
            (std::vector<uint8_t>{uint8_t(kListSize), uint8_t(kListSize >> 8), 0, 0}));
  std::vector<uint8_t> arrays(MarlowbeckDxeStrings + 4, MarlowbeckDxeStrings + 2536);
  if (MARLOWBECK_TEST_SETUP_FRONT_PAGE) {
    const auto &forms = gSioSetupFormResourceFrontPage.Array;
    arrays.insert(arrays.end(), forms + 4, forms + sizeof forms);
  } else {
    arrays.insert(arrays.end(), SioHiiResourceVfrBin + 4, SioHiiResourceVfrBin + 1090);
  }
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.begin() + 20 + arrays.size()), arrays);
  EXPECT_EQ(std::vector<uint8_t>(image.end() - 4, image.end()), (std::vector<uint8_t>{0x04, 0x00, 0x00, 0xDF}));
}

// Without the routing nothing of the setup page is made; without the
// database the handle and its protocols stay but no list is registered.
// Either way the variable steps do not run: setup neither reads nor
// creates the variable, and only the board pass stores its COM types.
TEST(SetupRegistrationFaults, MissingFirmwareProtocols) {
  const EFI_GUID kRouting = {0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
  const EFI_GUID kDatabase = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
  for (bool routingMissing : {true, false}) {
    sim::BootPlan plan = setupPlan(uart0Board(1));
    plan.board.omittedProtocols.insert(routingMissing ? kRouting : kDatabase);
    BootRun run(plan);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    EXPECT_EQ(run.platform().handlesWith(kConfigAccessGuid).size(), routingMissing ? 0u : 1u);
    EXPECT_TRUE(run.platform().hiiDatabase().lists().empty());
    std::vector<uint8_t> comTypesOnly(67, 0);
    comTypesOnly[61] = 1;
    const sim::Variable *v = run.nv.get(u"MarlowbeckSetup00", kSetupGuid);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, comTypesOnly) << "routing missing " << routingMissing;
  }
}

// The question pass allocates only for the form update: the exported
// list (kListSize bytes, the second export of the boot after validation's)
// and the new list (kListSize + the 33 bytes inserted). Either that cannot
// be had: no question, the registered list unchanged, and neither left in
// the pool.
TEST(SetupQuestionFaults, NoBufferNoQuestionNothingLeft) {
  struct Failing {
    uint64_t size;
    int occurrence;
  };
  for (Failing failing : {Failing{kListSize, 2}, Failing{kListSize + 33, 1}}) {
    sim::BootPlan plan = setupPlan(uart0Board(1));
    auto seen = std::make_shared<int>(0);
    plan.beforeEntry = [failing, seen](sim::Platform &platform, sim::ImageRecord &image) {
      int driver = image.id;
      platform.memory().faults().failIf = [driver, failing, seen](const sim::Allocation &a) {
        return a.owner == driver && !a.pages && a.size == failing.size && ++*seen == failing.occurrence;
      };
    };
    BootRun run(plan);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    std::string name = std::to_string(failing.size) + " #" + std::to_string(failing.occurrence);
    EXPECT_EQ(*seen, failing.occurrence) << "refused and not asked for again: " << name;
    std::vector<const sim::HiiRegisteredList *> lists = run.platform().hiiDatabase().lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->image().size(), kListSize) << name;
    for (const auto &[address, block] : run.platform().memory().live()) {
      EXPECT_FALSE(block.owner == run.boot.driver().id && !block.pages && block.size >= kListSize) << name;
    }
  }
}

}  // namespace
