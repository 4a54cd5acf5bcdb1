// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup screen's keys without a terminal, on a form set written here
// behind the emulated HII database and routing, with a storage owner (a
// four-byte block): a grayed-out question is drawn as such and skipped by
// Up and Down, a change re-evaluates the conditions at once, a numeric's
// entry refuses a number out of range in the status line and keeps the
// field open, defaults come back with F9, leaving with changes asks first,
// and F10 then yes sends the changes to the owner.
#include "sim/browser/form_screen_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/hii/hii_database.h"
#include "support/hii_lists.h"
#include "support/ifr_test_support.h"
#include "support/storage_owner.h"

namespace {

using test::Bytes;
using test::le16;
using test::opCode;
using test::operator+;

constexpr EFI_GUID kFormSet = {0x5B5B5B5B, 0x5B5B, 0x5B5B, {0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B}};
const Bytes kStoreGuid = Bytes(16, 0xC2);
const Bytes kEnd = {0x29, 0x02};

Bytes question(uint8_t code, uint16_t prompt, uint16_t id, uint16_t offset, uint8_t own, const Bytes &range) {
  return opCode(code, true, le16(prompt) + le16(10) + le16(id) + le16(1) + le16(offset) + Bytes{0x00, own} + range);
}

// Strings: 1 the language's name, 2 title, 3 help, 4 form title, 5
// "Mode", 6 "Flag", 7 "Level", 8 "Off", 9 "On", 10 the questions' help.
//  #1 "Mode" at 0: one-of Off (0, default) / On (1);
//  #2 "Flag" at 1: checkbox under grayoutif #1 == 1;
//  #3 "Level" at 2: numeric 0 to 10, default 4.
Bytes formList() {
  namespace hii = test::hii;
  Bytes english = hii::ucs2(u"English") + hii::ucs2(u"Title") + hii::ucs2(u"Help") + hii::ucs2(u"Form") +
                  hii::ucs2(u"Mode") + hii::ucs2(u"Flag") + hii::ucs2(u"Level") + hii::ucs2(u"Off") + hii::ucs2(u"On") +
                  hii::ucs2(u"About it") + hii::endBlock();
  Bytes forms = test::formSet(hii::guidBytes(kFormSet)) + opCode(0x5C, false, le16(0) + le16(0)) +
                test::varStore(kStoreGuid, 1, 4, Bytes{'C', 'f', 'g', 0}) + test::form(1) +
                question(0x05, 5, 1, 0, 0x10, Bytes{0, 1, 0}) + test::textOption(8, 0x10, 0) +
                test::textOption(9, 0x00, 1) + kEnd + opCode(0x19, true, {}) + opCode(0x12, false, le16(1) + le16(1)) +
                question(0x06, 6, 2, 1, 0x00, {}) + kEnd + kEnd + question(0x07, 7, 3, 2, 0x10, Bytes{0, 10, 0}) +
                opCode(0x5B, false, le16(0) + Bytes{0x00, 4}) + kEnd + kEnd + kEnd;
  return hii::packageList(kFormSet, {hii::stringPackage("en-US", english), hii::package(0x02, forms)});
}

sim::ScreenInput key(sim::ScreenKey k) { return {k}; }
sim::ScreenInput character(char c) { return {sim::ScreenKey::Character, c}; }

// The prompts of the view, the selected one marked with '>', a grayed-out
// one with '~', each with its value.
std::string listed(const sim::ScreenView &view) {
  std::string out;
  for (size_t i = 0; i < view.items.size(); i++) {
    const sim::ScreenItem &item = view.items[i];
    out += (view.selected == i ? ">" : item.grayedOut ? "~" : " ") + item.prompt + "=" + item.value + " ";
  }
  return out;
}

class FormScreenKeys : public testing::Test {
 protected:
  void SetUp() override {
    Bytes list = formList();
    EFI_HII_HANDLE hii = nullptr;
    EFI_HII_DATABASE_PROTOCOL *database = pool.platform().hiiDatabase().protocol();
    ASSERT_EQ(database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                       owner.handle, &hii),
              EFI_SUCCESS);
    std::string error;
    ASSERT_TRUE(browser.open(kFormSet, &error)) << error;
    screen.emplace(browser);
  }
  void press(std::initializer_list<sim::ScreenInput> inputs) {
    for (const sim::ScreenInput &input : inputs) {
      EXPECT_TRUE(screen->press(input));
    }
  }

  test::UnitPool pool;
  // The storage's owner: a four-byte block on a vendor path of 78..78.
  test::StorageOwner owner{pool.platform(), test::vendorPath(0x78), {0, 0, 7, 0}};
  sim::FormBrowser browser{pool.platform()};
  std::optional<sim::FormScreen> screen;  // on the opened browser
};

using sim::ScreenKey;

TEST_F(FormScreenKeys, GrayedOutQuestionsAreSkipped) {
  EXPECT_EQ(screen->view().title, "Title");
  EXPECT_EQ(screen->view().subtitle, "Form");
  EXPECT_EQ(listed(screen->view()), ">Mode=Off  Flag=   Level=7 ");
  press({key(ScreenKey::Down), key(ScreenKey::Enter)});
  EXPECT_EQ(listed(screen->view()), " Mode=Off >Flag=X  Level=7 ") << "Enter toggles a check box";
  // Mode On grays Flag out at once: Down and Up pass over it.
  press({key(ScreenKey::Up), key(ScreenKey::Enter)});
  ASSERT_TRUE(screen->view().popup);
  EXPECT_EQ(screen->view().popup->lines, (std::vector<std::string>{"Off", "On"}));
  EXPECT_EQ(screen->view().popup->cursor, 0u) << "the pop-up points at the current value";
  press({key(ScreenKey::Down), key(ScreenKey::Enter)});
  EXPECT_FALSE(screen->view().popup);
  EXPECT_EQ(listed(screen->view()), ">Mode=On ~Flag=X  Level=7 ");
  EXPECT_FALSE(screen->view().items[1].selectable);
  press({key(ScreenKey::Down)});
  EXPECT_EQ(listed(screen->view()), " Mode=On ~Flag=X >Level=7 ");
  press({key(ScreenKey::Up)});
  EXPECT_EQ(listed(screen->view()), ">Mode=On ~Flag=X  Level=7 ");
  // Esc in the pop-up changes nothing.
  press({key(ScreenKey::Enter), key(ScreenKey::Up), key(ScreenKey::Escape)});
  EXPECT_EQ(listed(screen->view()), ">Mode=On ~Flag=X  Level=7 ");
  // F9: the standard defaults (Mode Off, Level 4); Flag has none.
  press({key(ScreenKey::LoadDefaults)});
  EXPECT_EQ(listed(screen->view()), ">Mode=Off  Flag=X  Level=4 ");
  EXPECT_EQ(screen->view().status, "Standard defaults loaded");
}

TEST_F(FormScreenKeys, EntryRefusesOutOfRangeThenSaves) {
  press({key(ScreenKey::Down), key(ScreenKey::Down), key(ScreenKey::Enter), character('1'), character('a'),
         character('1'), key(ScreenKey::Enter)});
  ASSERT_TRUE(screen->view().popup);
  EXPECT_EQ(screen->view().popup->lines, (std::vector<std::string>{"Range: 0 to 10", "Value: 11_"}));
  EXPECT_NE(screen->view().status.find("\"11\" is not allowed; allowed values: 0 to 10"), std::string::npos)
      << screen->view().status;
  EXPECT_EQ(listed(screen->view()), " Mode=Off  Flag=  >Level=7 ");
  press({key(ScreenKey::Backspace), character('0'), key(ScreenKey::Enter)});
  EXPECT_FALSE(screen->view().popup);
  EXPECT_EQ(screen->view().status, "");
  EXPECT_EQ(listed(screen->view()), " Mode=Off  Flag=  >Level=10 ");
  // Esc with a change asks; No stays, and nothing reached the owner yet.
  press({key(ScreenKey::Escape)});
  ASSERT_TRUE(screen->view().popup);
  EXPECT_EQ(screen->view().popup->title, "Exit");
  press({character('n'), key(ScreenKey::Save)});
  EXPECT_EQ(screen->view().popup->title, "Save");
  EXPECT_EQ(owner.block, (Bytes{0, 0, 7, 0}));
  EXPECT_FALSE(screen->press(character('y'))) << "yes saves and leaves";
  EXPECT_TRUE(screen->saved());
  EXPECT_EQ(screen->submitStatus(), EFI_SUCCESS);
  EXPECT_EQ(owner.block, (Bytes{0, 0, 10, 0}));
}

}  // namespace
