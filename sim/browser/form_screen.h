// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup screen as text: what goes where on a terminal of a given size,
// without drawing anything. The form set's title on the top line and the
// form's title (or the form set's help) under it; the shown questions, prompt left and value right,
// with the selected one marked; the selected question's help in a panel
// at the right; a status line and the keys at the bottom; over them a
// pop-up with a one-of's options, a numeric's entry field or a question
// to confirm, centered over the list. A terminal front draws the rows and their styles as they
// stand, so what a user sees can be checked as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The smallest screen laid out; a smaller terminal gets this layout cut.
constexpr int kScreenMinRows = 25;
constexpr int kScreenMinColumns = 80;

// One shown question as the screen lists it.
struct ScreenItem {
  std::string prompt;
  std::string value;
  std::string help;
  bool grayedOut = false;
  bool selectable = true;
};

struct ScreenPopup {
  std::string title;
  std::vector<std::string> lines;
  std::optional<size_t> cursor;  // the line a one-of's pop-up points at
};

struct ScreenView {
  std::string title;     // the form set's title
  std::string subtitle;  // the form's title, or the form set's help
  std::vector<ScreenItem> items;
  std::optional<size_t> selected;
  std::string status;
  std::optional<ScreenPopup> popup;
};

enum class ScreenStyle { Plain, Title, Selected, GrayedOut, Frame, PopupSelected, Status, Keys };

// A stretch of one row drawn in a style; columns count characters.
struct ScreenSpan {
  int row;
  int column;
  int length;
  ScreenStyle style;
};

struct ScreenImage {
  int rows = 0;
  int columns = 0;
  std::vector<std::string> lines;  // UTF-8, each exactly `columns` characters wide
  std::vector<ScreenSpan> spans;   // styles over Plain, later ones over earlier ones
};

// The screen of that view on a terminal of rows x columns (at least
// kScreenMinRows x kScreenMinColumns are laid out).
ScreenImage layoutScreen(const ScreenView &view, int rows, int columns);

// The number of characters of a UTF-8 text, and its first `count` characters.
size_t screenWidth(const std::string &text);
std::string screenCut(const std::string &text, size_t count);

}  // namespace sim
