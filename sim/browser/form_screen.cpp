// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_screen.h"

#include <algorithm>

namespace sim {

namespace {

// Lays out a setup screen as rows of characters and a list of styled stretches, without touching a
// terminal. The layout fixes the head, body and foot from the size, then draws titles, list, help
// and foot onto a canvas, which clips what falls outside. A pop-up is drawn last, because later
// cells and styles cover earlier ones. Widths are counted in UTF-8 characters rather than bytes,
// so that each cell holds one whole character. At the end the canvas joins its cells into lines.
constexpr char kKeys[] = "Up/Down: Select  Enter: Change  F9: Defaults  F10: Save and Exit  Esc: Exit";
constexpr int kHeadRows = 3;  // the two titles and a rule
constexpr int kFootRows = 3;  // a rule, the status line and the keys

// The characters of a UTF-8 text, one string each.
std::vector<std::string> characters(const std::string &text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i++) {
    auto byte = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character and join the one before: C3 A9 (hex)
    // becomes one string of two bytes. Such a byte at the very start of the text gets a string of
    // its own.
    if ((byte & 0xC0) == 0x80 && !out.empty()) {
      out.back() += text[i];
    } else {
      out.emplace_back(1, text[i]);
    }
  }
  return out;
}

// The rows of the screen as cells of one character each, and the styles
// laid over them.
class Canvas {
 public:
  Canvas(int rows, int columns) : cells_(rows, std::vector<std::string>(columns, " ")) {
    image_.rows = rows;
    image_.columns = columns;
  }
  int rows() const { return image_.rows; }
  int columns() const { return image_.columns; }
  // Writes text from (row, column), cut at `limit` characters and at the
  // right edge.
  void put(int row, int column, const std::string &text, int limit = -1) {
    std::vector<std::string> chars = characters(text);
    int count = static_cast<int>(chars.size());
    if (limit >= 0) {
      count = std::min(count, limit);
    }
    for (int i = 0; i < count && column + i < columns(); i++) {
      // Cells left of column 0 are skipped while the text still advances, so a negative column
      // cuts the start of the text instead of shifting it.
      if (row >= 0 && row < rows() && column + i >= 0) {
        cells_[row][column + i] = chars[i];
      }
    }
  }
  void fill(int row, int column, int length, char c) { put(row, column, std::string(std::max(length, 0), c)); }
  void style(int row, int column, int length, ScreenStyle style) {
    if (row >= 0 && row < rows() && length > 0) {
      // The length is cut at the right edge here, so a front that draws the spans need not clip
      // them there.
      image_.spans.push_back({row, column, std::min(length, columns() - column), style});
    }
  }
  // Meant to be called once: each call appends all rows to the image's lines.
  ScreenImage finish() {
    for (const auto &row : cells_) {
      std::string line;
      for (const std::string &cell : row) {
        line += cell;
      }
      image_.lines.push_back(line);
    }
    return image_;
  }

 private:
  std::vector<std::vector<std::string>> cells_;
  ScreenImage image_;
};

// Breaks a text into lines of at most `width` characters at spaces; a
// word longer than a line is cut.
std::vector<std::string> wrap(const std::string &text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  // The condition admits `start` equal to the size, which an empty text or a trailing space gives;
  // the empty word is then skipped. Runs of spaces shrink to one in the same way.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) {
      continue;
    }
    // The pending line goes out first to keep the order, then full pieces are cut off until the
    // rest fits. With width 4, "ab abcdefghij" gives "ab", "abcd", "efgh", "ij". The width must be
    // at least 1 for the word to shrink; layoutScreen passes 24 or more.
    while (screenWidth(word) > width) {
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
      std::vector<std::string> chars = characters(word);
      std::string head;
      for (size_t i = 0; i < width; i++) {
        head += chars[i];
      }
      lines.push_back(head);
      word.clear();
      for (size_t i = width; i < chars.size(); i++) {
        word += chars[i];
      }
    }
    if (line.empty()) {
      line = word;
    } else if (screenWidth(line) + 1 + screenWidth(word) <= width) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

void centered(Canvas &canvas, int row, const std::string &text) {
  int width = static_cast<int>(screenWidth(text));
  // A text wider than the canvas starts at column 0 and loses its end, not both sides.
  canvas.put(row, std::max((canvas.columns() - width) / 2, 0), text);
}

// A box with a title in its top edge, centered over the list of
// questions, which is `areaWidth` wide.
void drawPopup(Canvas &canvas, const ScreenPopup &popup, int bodyTop, int bodyRows, int areaWidth) {
  int inner = static_cast<int>(screenWidth(popup.title)) + 2;
  for (const std::string &line : popup.lines) {
    // The two extra columns are the pointer's cell before the line and a blank after it.
    inner = std::max(inner, static_cast<int>(screenWidth(line)) + 2);
  }
  // The cap leaves a column of the list free on each side: in an area of 53, inner is at most 49,
  // the box 51 wide, and it starts at column 1.
  inner = std::min(std::max(inner, 24), areaWidth - 4);
  int width = inner + 2;
  // Two body rows are kept for the top and bottom edges, so 19 body rows show at most 17 lines.
  int shown = std::min(static_cast<int>(popup.lines.size()), bodyRows - 2);
  int height = shown + 2;
  int top = bodyTop + (bodyRows - height) / 2;
  int left = (areaWidth - width) / 2;
  // Blanking the box first keeps the list from showing through between the texts.
  for (int row = top; row < top + height; row++) {
    canvas.fill(row, left, width, ' ');
    canvas.style(row, left, width, ScreenStyle::Frame);
  }
  canvas.put(top, left, "+");
  canvas.fill(top, left + 1, inner, '-');
  canvas.put(top, left + width - 1, "+");
  canvas.put(top, left + 2, " " + popup.title + " ", inner - 2);
  for (int i = 0; i < shown; i++) {
    int row = top + 1 + i;
    canvas.put(row, left, "|");
    canvas.put(row, left + width - 1, "|");
    bool pointed = popup.cursor && *popup.cursor == static_cast<size_t>(i);
    canvas.put(row, left + 1, pointed ? ">" : " ");
    canvas.put(row, left + 2, popup.lines[i], inner - 2);
    if (pointed) {
      // Added after the Frame span of the same row, so this style wins on the pointed line.
      canvas.style(row, left + 1, inner, ScreenStyle::PopupSelected);
    }
  }
  canvas.put(top + height - 1, left, "+");
  canvas.fill(top + height - 1, left + 1, inner, '-');
  canvas.put(top + height - 1, left + width - 1, "+");
}

}  // namespace

size_t screenWidth(const std::string &text) { return characters(text).size(); }

// Cutting between characters never splits a multi-byte one, as cutting at a byte count could; a
// count past the end returns the whole text.
std::string screenCut(const std::string &text, size_t count) {
  std::string out;
  std::vector<std::string> chars = characters(text);
  for (size_t i = 0; i < count && i < chars.size(); i++) {
    out += chars[i];
  }
  return out;
}

ScreenImage layoutScreen(const ScreenView &view, int rows, int columns) {
  Canvas canvas(std::max(rows, kScreenMinRows), std::max(columns, kScreenMinColumns));
  const int width = canvas.columns();
  const int bodyTop = kHeadRows;
  // On the smallest screen, 25 x 80, this gives 19 body rows, the divider at column 53 and the
  // values at column 26.
  const int bodyRows = canvas.rows() - kHeadRows - kFootRows;
  // The help panel takes a third of the width, right of a divider.
  const int divider = width - width / 3 - 1;
  const int valueColumn = divider / 2;

  centered(canvas, 0, view.title);
  canvas.style(0, 0, width, ScreenStyle::Title);
  centered(canvas, 1, view.subtitle);
  canvas.fill(2, 0, width, '-');
  canvas.put(2, divider, "+");
  for (int row = bodyTop; row < bodyTop + bodyRows; row++) {
    canvas.put(row, divider, "|");
  }

  // The list scrolls so that the selected question stays in view.
  size_t first = 0;
  // Scrolls just far enough to put the selected row last: with 19 body rows, selection 20 gives
  // first = 2, and rows 2 to 20 show.
  if (view.selected && *view.selected >= static_cast<size_t>(bodyRows)) {
    first = *view.selected - bodyRows + 1;
  }
  for (int i = 0; i < bodyRows && first + i < view.items.size(); i++) {
    const ScreenItem &item = view.items[first + i];
    int row = bodyTop + i;
    bool selected = view.selected && *view.selected == first + i;
    canvas.put(row, 0, selected ? ">" : " ");
    canvas.put(row, 2, item.prompt, valueColumn - 4);
    // The limit leaves the column before the divider free for the scroll marks: on 80 columns the
    // value takes columns 26 to 51 and the marks column 52.
    canvas.put(row, valueColumn, "[" + item.value + "]", divider - valueColumn - 1);
    if (item.grayedOut) {
      canvas.style(row, 1, divider - 1, ScreenStyle::GrayedOut);
    }
    // Comes after the grayed-out style so that the selection's style lies on top.
    if (selected) {
      canvas.style(row, 1, divider - 1, ScreenStyle::Selected);
    }
  }
  if (first > 0) {
    canvas.put(bodyTop, divider - 1, "^");
  }
  if (first + bodyRows < view.items.size()) {
    canvas.put(bodyTop + bodyRows - 1, divider - 1, "v");
  }
  if (view.selected && *view.selected < view.items.size()) {
    // Help starts two columns right of the divider and leaves the last column blank: 80 - 53 - 3 =
    // 24 characters. Lines below the body are dropped.
    std::vector<std::string> help = wrap(view.items[*view.selected].help, width - divider - 3);
    for (int i = 0; i < bodyRows && i < static_cast<int>(help.size()); i++) {
      canvas.put(bodyTop + i, divider + 2, help[i]);
    }
  }

  const int footTop = bodyTop + bodyRows;
  canvas.fill(footTop, 0, width, '-');
  canvas.put(footTop, divider, "+");
  canvas.put(footTop + 1, 1, view.status, width - 2);
  canvas.style(footTop + 1, 0, width, ScreenStyle::Status);
  canvas.put(footTop + 2, 1, kKeys, width - 2);
  canvas.style(footTop + 2, 0, width, ScreenStyle::Keys);

  // Passing the divider as the area's width centers the box over the list and keeps the help panel
  // visible.
  if (view.popup) {
    drawPopup(canvas, *view.popup, bodyTop, bodyRows, divider);
  }
  return canvas.finish();
}

}  // namespace sim
