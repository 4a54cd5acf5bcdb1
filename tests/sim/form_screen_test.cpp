// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup screen's text layout without a terminal: where the questions,
// their values, the help panel, the status line and the pop-ups stand, the
// styles laid over them (selected, grayed out), scrolling, and rows
// exactly as wide as the screen whatever the texts. The positions are
// spelled out from the layout's rules: three head rows (titles, rule) and
// three foot rows (rule, status, keys); the help panel the right third,
// right of a divider at column W - W/3 - 1; values from half the divider's
// column on.
#include "sim/browser/form_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::ScreenStyle;

bool hasSpan(const sim::ScreenImage &image, int row, int column, int length, ScreenStyle style) {
  for (const sim::ScreenSpan &span : image.spans) {
    if (span.row == row && span.column == column && span.length == length && span.style == style) {
      return true;
    }
  }
  return false;
}

// The last `count` characters of a row.
std::string tail(const std::string &line, size_t count) {
  return line.substr(sim::screenCut(line, sim::screenWidth(line) - count).size());
}

sim::ScreenView threeQuestions() {
  sim::ScreenView view;
  view.title = "Title";
  view.subtitle = "Sub";
  view.items = {{"Mode", "On", "Turns it on", false, true},
                {"  Level", "4", "", true, false},
                {"Flag", "X", "A flag", false, true}};
  view.selected = 2;
  return view;
}

// 80 x 25: divider at column 53, values at 26, body rows 3 to 21.
TEST(FormScreenLayout, QuestionsHelpAndStyles) {
  sim::ScreenImage image = sim::layoutScreen(threeQuestions(), 25, 80);
  ASSERT_EQ(image.lines.size(), 25u);
  EXPECT_EQ(image.lines[0].substr(37, 5), "Title");
  EXPECT_EQ(image.lines[3].substr(0, 30), "  Mode                    [On]");
  EXPECT_EQ(image.lines[4].substr(0, 29), "    Level                 [4]");
  EXPECT_EQ(image.lines[5].substr(0, 29), "> Flag                    [X]");
  EXPECT_EQ(image.lines[3].substr(53), "| A flag" + std::string(19, ' ')) << "the selected question's help";
  EXPECT_EQ(image.lines[4].substr(53), "|" + std::string(26, ' '));
  EXPECT_TRUE(hasSpan(image, 4, 1, 52, ScreenStyle::GrayedOut));
  EXPECT_TRUE(hasSpan(image, 5, 1, 52, ScreenStyle::Selected));
  EXPECT_FALSE(hasSpan(image, 4, 1, 52, ScreenStyle::Selected));
  EXPECT_TRUE(hasSpan(image, 0, 0, 80, ScreenStyle::Title));

  sim::ScreenView refused = threeQuestions();
  refused.status = "\"Flag\" is not allowed";
  image = sim::layoutScreen(refused, 25, 80);
  EXPECT_EQ(image.lines[23].substr(0, 23), " \"Flag\" is not allowed ");
  EXPECT_TRUE(hasSpan(image, 23, 0, 80, ScreenStyle::Status));
  EXPECT_EQ(image.lines[24].substr(0, 16), " Up/Down: Select");
}

// Pop-ups stand over the list (columns 0 to 52), their lines inside a
// frame, the pointed option marked and styled.
TEST(FormScreenLayout, PopUpOverTheList) {
  sim::ScreenView view = threeQuestions();
  view.popup = sim::ScreenPopup{"Mode", {"Off", "On"}, 1};
  sim::ScreenImage image = sim::layoutScreen(view, 25, 80);
  // 19 body rows, a box of 4 rows from row 3 + (19 - 4) / 2 = 10; 26
  // columns wide (24 inside), from (53 - 26) / 2 = 13.
  EXPECT_EQ(image.lines[10].substr(13, 26), "+- Mode " + std::string(17, '-') + "+");
  EXPECT_EQ(image.lines[11].substr(13, 26), "| Off" + std::string(20, ' ') + "|");
  EXPECT_EQ(image.lines[12].substr(13, 26), "|>On" + std::string(21, ' ') + "|");
  EXPECT_EQ(image.lines[13].substr(13, 26), "+" + std::string(24, '-') + "+");
  EXPECT_TRUE(hasSpan(image, 12, 14, 24, ScreenStyle::PopupSelected));
}

// A list longer than the body scrolls so that the selected question is
// on the last body row, with marks for more above and below.
TEST(FormScreenLayout, ScrollsToTheSelectedQuestion) {
  sim::ScreenView view;
  for (int i = 0; i < 25; i++) {
    view.items.push_back({"Q" + std::to_string(i), std::to_string(i), "", false, true});
  }
  view.selected = 20;
  sim::ScreenImage image = sim::layoutScreen(view, 25, 80);
  EXPECT_EQ(image.lines[3].substr(0, 4), "  Q2");
  EXPECT_EQ(image.lines[21].substr(0, 5), "> Q20");
  EXPECT_EQ(image.lines[3].substr(52, 1), "^");
  EXPECT_EQ(image.lines[21].substr(52, 1), "v");
  view.selected = 24;
  image = sim::layoutScreen(view, 25, 80);
  EXPECT_EQ(image.lines[21].substr(0, 5), "> Q24");
  EXPECT_EQ(image.lines[21].substr(52, 1), " ") << "nothing below";
}

// Every row is as wide as the screen in characters, with texts of more
// than one byte a character, long texts cut and long help wrapped; a
// terminal smaller than 80 x 25 gets the 80 x 25 layout.
TEST(FormScreenLayout, RowsAsWideAsTheScreen) {
  sim::ScreenView view = threeQuestions();
  view.title = "Paramètres du port série";
  view.items[0].prompt = std::string(60, 'P');
  view.items[0].value = "Désactivé";
  view.items[2].help = "Choisir " + std::string(40, 'x') + " é";
  struct Size {
    int rows, columns, laidRows, laidColumns;
  } const kSizes[] = {{25, 80, 25, 80}, {40, 132, 40, 132}, {10, 40, 25, 80}};
  for (const Size &size : kSizes) {
    sim::ScreenImage image = sim::layoutScreen(view, size.rows, size.columns);
    ASSERT_EQ(image.lines.size(), static_cast<size_t>(size.laidRows));
    for (const std::string &line : image.lines) {
      EXPECT_EQ(sim::screenWidth(line), static_cast<size_t>(size.laidColumns)) << line;
    }
  }
  sim::ScreenImage image = sim::layoutScreen(view, 25, 80);
  // The prompt stops 4 columns before the values; the help panel (text
  // 24 wide from column 55) cuts the word that is longer than its lines.
  EXPECT_EQ(sim::screenCut(image.lines[3], 37), "  " + std::string(22, 'P') + "  [Désactivé]");
  EXPECT_EQ(tail(image.lines[3], 26), " Choisir" + std::string(18, ' '));
  EXPECT_EQ(tail(image.lines[4], 26), " " + std::string(24, 'x') + " ");
  EXPECT_EQ(tail(image.lines[5], 26), " " + std::string(16, 'x') + " é" + std::string(7, ' '));
}

}  // namespace
