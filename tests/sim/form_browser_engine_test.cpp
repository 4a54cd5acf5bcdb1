// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser's engine on a form set written here, behind the
// emulated HII database, string service and configuration routing, with a
// storage owner of this test's own: a four-byte block behind a
// configuration access protocol whose Callback records every call. What a
// browser must do is checked against the form below: which questions are
// shown, hidden or grayed out and why, the range and step of a numeric,
// the callbacks in the order a browser makes them (and a refusing
// CHANGING), what RouteConfig receives, defaults from the routing's
// alternative values or from the owner's default callback, and texts in
// the platform's language with the first language's as fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/uefi/uefi_ifr.h"
#include "sim/browser/form_browser.h"
#include "sim/firmware/platform_language.h"
#include "sim/hii/hii_config_routing.h"
#include "support/hii_lists.h"
#include "support/ifr_test_support.h"
#include "support/storage_owner.h"

namespace {

using test::Bytes;
using test::le16;
using test::opCode;
using test::operator+;

// Form set 5A..5A; storage "Cfg" of C1..C1, id 1, 4 bytes.
constexpr EFI_GUID kFormSet = {0x5A5A5A5A, 0x5A5A, 0x5A5A, {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}};
const Bytes kStoreGuid = Bytes(16, 0xC1);
const Bytes kEnd = {0x29, 0x02};

Bytes question(uint8_t code, uint16_t prompt, uint16_t id, uint16_t offset, uint8_t flags, uint8_t own,
               const Bytes &range) {
  return opCode(code, true, le16(prompt) + le16(11) + le16(id) + le16(1) + le16(offset) + Bytes{flags, own} + range);
}

// Strings: 1 the language's name, 2 title, 3 help, 4 form title, 5
// "Mode", 6 "Level", 7 "Flag", 8 "Odd", 9 "Off", 10 "On", 11 help of the
// questions. French has only 1 and 2.
//  #1 "Mode" at 0: one-of Off (0, default) / On (1), callback;
//  #2 "Level" at 1: numeric 0 to 10 step 2, default 4, callback, under
//     suppressif NOT(#1 == 1);
//  #3 "Flag" at 2: checkbox under grayoutif #2 in {8, 10};
//  #4 "Odd" at 3: one-of under a suppress-if whose opcode 0x40 the
//     browser does not evaluate.
Bytes formList(const EFI_GUID &listGuid) {
  namespace hii = test::hii;
  Bytes english = hii::ucs2(u"English") + hii::ucs2(u"Title") + hii::ucs2(u"Help") + hii::ucs2(u"Form") +
                  hii::ucs2(u"Mode") + hii::ucs2(u"Level") + hii::ucs2(u"Flag") + hii::ucs2(u"Odd") +
                  hii::ucs2(u"Off") + hii::ucs2(u"On") + hii::ucs2(u"About it") + hii::endBlock();
  Bytes french = hii::ucs2(u"Francais") + hii::ucs2(u"Titre") + hii::skip2(9) + hii::endBlock();
  Bytes forms = test::formSet(hii::guidBytes(kFormSet)) + opCode(0x5C, false, le16(0) + le16(0)) +
                test::varStore(kStoreGuid, 1, 4, Bytes{'C', 'f', 'g', 0}) + test::form(1) +
                question(0x05, 5, 1, 0, 0x04, 0x10, Bytes{0, 1, 0}) + test::textOption(9, 0x10, 0) +
                test::textOption(10, 0x00, 1) + kEnd + opCode(0x0A, true, {}) + opCode(0x12, false, le16(1) + le16(1)) +
                opCode(0x17, false, {}) + question(0x07, 6, 2, 1, 0x04, 0x10, Bytes{0, 10, 2}) +
                opCode(0x5B, false, le16(0) + Bytes{0x00, 4}) + kEnd + kEnd + opCode(0x19, true, {}) +
                opCode(0x14, false, le16(2) + le16(2) + le16(8) + le16(10)) + question(0x06, 7, 3, 2, 0x00, 0x00, {}) +
                kEnd + kEnd + opCode(0x0A, true, {}) + opCode(0x40, false, le16(1)) +
                question(0x05, 8, 4, 3, 0x00, 0x10, Bytes{0, 1, 0}) + test::textOption(9, 0, 0) +
                test::textOption(10, 0, 1) + kEnd + kEnd + kEnd + kEnd;
  return hii::packageList(
      listGuid, {hii::stringPackage("en-US", english), hii::stringPackage("fr-FR", french), hii::package(0x02, forms)});
}

struct Call {
  EFI_BROWSER_ACTION action;
  uint16_t question;
  uint64_t value;
  bool operator==(const Call &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Call &call) {
  return out << "{" << call.action << ", " << call.question << ", " << call.value << "}";
}

// The storage's owner, a four-byte block on a vendor path of 77..77,
// whose Callback records each call and answers EFI_UNSUPPORTED unless
// told otherwise for an action and question.
class Owner : public test::StorageOwner {
 public:
  explicit Owner(sim::Platform &platform)
      : StorageOwner(platform, test::vendorPath(0x77), {1, 6, 0, 0},
                     {.callback = [this](EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
                                         EFI_IFR_TYPE_VALUE *value) { return answer(action, question, value); }}) {}
  std::vector<Call> calls;
  // (action, question) -> status, and the value a default callback gives.
  std::map<std::pair<EFI_BROWSER_ACTION, uint16_t>, EFI_STATUS> answers;
  uint64_t defaultValue = 0;

 private:
  EFI_STATUS answer(EFI_BROWSER_ACTION action, EFI_QUESTION_ID question, EFI_IFR_TYPE_VALUE *value) {
    calls.push_back({action, question, value ? value->u64 : ~uint64_t{0}});
    auto found = answers.find({action, question});
    EFI_STATUS status = found == answers.end() ? EFI_UNSUPPORTED : found->second;
    if (status == EFI_SUCCESS && action == EFI_BROWSER_ACTION_DEFAULT_STANDARD && value != nullptr) {
      value->u64 = defaultValue;
    }
    return status;
  }
};

// Storage "Cfg" on the owner's path: GUID, the name four digits per
// character, the path two digits per byte.
const std::u16string kHeader =
    u"GUID=" + test::hex(kStoreGuid) + u"&NAME=004300660067&PATH=01041400" + test::hex(Bytes(16, 0x77)) + u"7fff0400";

class FormBrowserEngine : public testing::Test {
 protected:
  void SetUp() override {
    Bytes list = formList(kFormSet);
    EFI_HII_HANDLE hii = nullptr;
    EFI_HII_DATABASE_PROTOCOL *database = platform().hiiDatabase().protocol();
    ASSERT_EQ(database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                       owner.handle, &hii),
              EFI_SUCCESS)
        << platform().hiiDatabase().lastRefusal();
  }
  sim::Platform &platform() { return pool.platform(); }
  const sim::FormQuestion &q(uint16_t id) { return *browser.model().question(id); }
  bool answer(const std::string &name, const std::string &choice, std::string *refusal) {
    std::optional<size_t> index = browser.find(name, refusal);
    return index && browser.answer(*index, choice, refusal);
  }

  test::UnitPool pool;
  Owner owner{platform()};
  sim::FormBrowser browser{platform()};
};

TEST_F(FormBrowserEngine, ShowsHidesAndGraysByTheOwnersValues) {
  std::string error;
  ASSERT_TRUE(browser.open(kFormSet, &error)) << error;
  EXPECT_EQ(browser.text(browser.model().title).text, "Title");
  struct Case {
    uint16_t id;
    bool shown;
    bool grayed;
    const char *value;
    const char *condition;
  } const kCases[] = {
      {1, true, false, "On", nullptr},
      {2, true, false, "6 (0 to 10, step 2)", nullptr},
      {3, true, false, "0 (unchecked)", nullptr},
      {4, false, false, "Off", "suppressif opcode 0x40 (unknown: opcode 0x40 is not one the browser evaluates)"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.id);
    sim::QuestionState state = browser.state(q(c.id));
    EXPECT_EQ(state.shown, c.shown);
    EXPECT_EQ(state.grayedOut, c.grayed);
    EXPECT_EQ(browser.valueText(q(c.id)), c.value);
    EXPECT_EQ(state.condition.value_or(""), c.condition ? c.condition : "");
  }
  // Form open, then retrieve, for each callback question in form order.
  EXPECT_EQ(owner.calls, (std::vector<Call>{{EFI_BROWSER_ACTION_FORM_OPEN, 1, 1},
                                            {EFI_BROWSER_ACTION_FORM_OPEN, 2, 6},
                                            {EFI_BROWSER_ACTION_RETRIEVE, 1, 1},
                                            {EFI_BROWSER_ACTION_RETRIEVE, 2, 6}}));
}

// Answers are checked against the range and step, the callbacks run
// around each change, a refusing CHANGING keeps the old value, and the
// conditions follow the browser's own values at once.
TEST_F(FormBrowserEngine, AnswersCallbacksAndSubmit) {
  std::string error;
  ASSERT_TRUE(browser.open(kFormSet, &error)) << error;
  owner.calls.clear();
  owner.answers[{EFI_BROWSER_ACTION_CHANGING, 2}] = EFI_SUCCESS;
  std::string refusal;
  EXPECT_FALSE(answer("Level", "7", &refusal));
  EXPECT_NE(refusal.find("\"7\" is not allowed; allowed values: 0 to 10 in steps of 2"), std::string::npos) << refusal;
  EXPECT_FALSE(answer("Level", "12", &refusal));
  EXPECT_FALSE(answer("Level", "0x", &refusal));
  EXPECT_TRUE(owner.calls.empty()) << "no callback for a choice refused by the form";

  ASSERT_TRUE(answer("Level", "0x8", &refusal)) << refusal;
  EXPECT_EQ(owner.calls, (std::vector<Call>{{EFI_BROWSER_ACTION_CHANGING, 2, 8}, {EFI_BROWSER_ACTION_CHANGED, 2, 8}}));
  sim::QuestionState flag = browser.state(q(3));
  EXPECT_TRUE(flag.shown);
  EXPECT_TRUE(flag.grayedOut);
  EXPECT_EQ(flag.condition.value_or(""), "grayoutif #0x0002 in {8, 10} (#0x0002 is 8)");
  EXPECT_FALSE(answer("Flag", "1", &refusal));
  EXPECT_NE(refusal.find("\"Flag\" (#0x0003) is grayed out"), std::string::npos) << refusal;

  owner.answers[{EFI_BROWSER_ACTION_CHANGING, 2}] = EFI_ACCESS_DENIED;
  owner.calls.clear();
  EXPECT_FALSE(answer("#2", "10", &refusal));
  EXPECT_NE(refusal.find("refused the change (EFI_ACCESS_DENIED)"), std::string::npos) << refusal;
  EXPECT_EQ(owner.calls, (std::vector<Call>{{EFI_BROWSER_ACTION_CHANGING, 2, 10}})) << "no CHANGED after a refusal";
  EXPECT_EQ(browser.valueText(q(2)), "8 (0 to 10, step 2)");

  // EFI_UNSUPPORTED on CHANGING takes no action: the change goes on, and
  // hides the level at once.
  ASSERT_TRUE(answer("Mode", "Off", &refusal)) << refusal;
  EXPECT_FALSE(browser.state(q(2)).shown);
  EXPECT_FALSE(answer("Level", "4", &refusal));
  EXPECT_NE(refusal.find("is not shown (suppressif NOT(#0x0001 == 1) (#0x0001 is 0))"), std::string::npos) << refusal;

  owner.calls.clear();
  EXPECT_EQ(browser.submit(), EFI_SUCCESS);
  const std::u16string expected = kHeader + u"&OFFSET=0000&WIDTH=0001&VALUE=00&OFFSET=0001&WIDTH=0001&VALUE=08";
  ASSERT_EQ(owner.routed.size(), 1u);
  EXPECT_EQ(owner.routed[0], expected);
  EXPECT_EQ(browser.submitted(), expected);
  EXPECT_EQ(owner.block, (Bytes{0, 8, 0, 0}));
  EXPECT_EQ(owner.calls,
            (std::vector<Call>{{EFI_BROWSER_ACTION_SUBMITTED, 1, 0}, {EFI_BROWSER_ACTION_SUBMITTED, 2, 8}}));
  EXPECT_FALSE(browser.changed());
  owner.calls.clear();
  browser.close();
  EXPECT_EQ(owner.calls,
            (std::vector<Call>{{EFI_BROWSER_ACTION_FORM_CLOSE, 1, 0}, {EFI_BROWSER_ACTION_FORM_CLOSE, 2, 8}}));
}

// Defaults come from the owner's default callback when it answers
// EFI_SUCCESS, else from the routing's alternative values (the IFR's
// defaults: option Off, numeric 4); the checkbox has none and stays.
TEST_F(FormBrowserEngine, DefaultsFromTheCallbackOrTheAlternativeValues) {
  struct Case {
    const char *name;
    EFI_STATUS levelDefault;
    uint8_t level;
  } const kCases[] = {{"alternative values", EFI_UNSUPPORTED, 4}, {"the owner's default", EFI_SUCCESS, 10}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    owner.block = {1, 6, 1, 1};
    owner.routed.clear();
    owner.answers[{EFI_BROWSER_ACTION_DEFAULT_STANDARD, 2}] = c.levelDefault;
    owner.defaultValue = 10;
    sim::FormBrowser fresh(platform());
    std::string error;
    ASSERT_TRUE(fresh.open(kFormSet, &error)) << error;
    ASSERT_TRUE(fresh.loadDefaults(0, &error)) << error;
    EXPECT_EQ(fresh.submit(), EFI_SUCCESS);
    EXPECT_EQ(owner.block, (Bytes{0, c.level, 1, 1}));
  }
}

// In fr-FR the title is French; what the French package skips comes from
// en-US, marked as taken from there.
TEST_F(FormBrowserEngine, TextsInThePlatformLanguage) {
  const std::string french = "fr-FR";
  platform().nv().set(sim::kPlatformLangName, sim::kEfiGlobalVariable, sim::kPlatformLangAttributes,
                      std::vector<uint8_t>(french.begin(), french.end() + 1));
  std::string error;
  ASSERT_TRUE(browser.open(kFormSet, &error)) << error;
  EXPECT_EQ(browser.language(), "fr-FR");
  EXPECT_EQ(browser.firstLanguage(), "en-US");
  sim::FormText title = browser.text(browser.model().title);
  EXPECT_EQ(title.text, "Titre");
  EXPECT_FALSE(title.fallback);
  sim::FormText mode = browser.text(q(1).prompt);
  EXPECT_EQ(mode.text, "Mode");
  EXPECT_TRUE(mode.fallback);
  std::string refusal;
  EXPECT_TRUE(answer("Mode", "Off", &refusal)) << "prompts match their text as shown: " << refusal;
}

TEST_F(FormBrowserEngine, NoSuchFormSet) {
  constexpr EFI_GUID kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::string error;
  EXPECT_FALSE(browser.open(kOther, &error));
  EXPECT_NE(error.find("12345678-1234-1234-0102-030405060708"), std::string::npos) << error;
}

}  // namespace
