/*
 * Runs a form browser on a curses terminal. Each pass of the loop lays out the controller's
 * current view for the present terminal size, paints it, waits for a key and passes the translated
 * key to the controller, whose answer decides whether to go on. The form is opened before curses
 * starts and closed after it ends, and the session's JSON is built from the closed browser.
 */
#include "terminal_browser.h"

#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "sim/form_browser.h"
#include "sim/form_browser_report.h"
#include "sim/form_screen.h"
#include "sim/form_screen_control.h"
#include "sim/wire_formats.h"
#include "terminal_type.h"

namespace {

constexpr int kEscapeKey = 27;
constexpr int kDeleteKey = 127;
// How long curses waits after an escape byte to tell a lone Escape from the start of an arrow or
// function key sequence.
constexpr int kEscapeDelayMs = 25;

attr_t attributes(sim::ScreenStyle style) {
  switch (style) {
    case sim::ScreenStyle::Title:
    case sim::ScreenStyle::Selected:
    case sim::ScreenStyle::PopupSelected:
    case sim::ScreenStyle::Keys:
      return A_REVERSE;
    case sim::ScreenStyle::GrayedOut:
      return A_DIM;
    case sim::ScreenStyle::Status:
      return A_BOLD;
    case sim::ScreenStyle::Frame:
    case sim::ScreenStyle::Plain:
      break;
  }
  return A_NORMAL;
}

// Draws the layout, cut to the terminal when it is smaller than the
// smallest layout.
void draw(const sim::ScreenImage &image) {
  erase();
  for (int row = 0; row < image.rows && row < LINES; row++) {
    // The bottom-right cell is left alone: writing it would scroll.
    size_t width = static_cast<size_t>(COLS) - (row == LINES - 1 ? 1 : 0);
    // On an 80 by 24 terminal, rows 0 to 22 may take 80 columns and row 23 takes 79.
    mvaddstr(row, 0, sim::screenCut(image.lines[row], width).c_str());
  }
  for (const sim::ScreenSpan &span : image.spans) {
    if (span.row < LINES && span.column < COLS) {
      // Restyles cells already on the screen, so it has to follow the text loop. A span of 20
      // cells at column 70 of 80 is cut to 10.
      mvchgat(span.row, span.column, std::min(span.length, COLS - span.column), attributes(span.style), 0, nullptr);
    }
  }
  refresh();
}

std::optional<sim::ScreenInput> input(int key) {
  using sim::ScreenKey;
  switch (key) {
    case KEY_UP:
      return sim::ScreenInput{ScreenKey::Up};
    case KEY_DOWN:
      return sim::ScreenInput{ScreenKey::Down};
    case '\n':
    case '\r':
    case KEY_ENTER:
      return sim::ScreenInput{ScreenKey::Enter};
    case kEscapeKey:
      return sim::ScreenInput{ScreenKey::Escape};
    case KEY_BACKSPACE:
    case kDeleteKey:
    case '\b':
      return sim::ScreenInput{ScreenKey::Backspace};
    case KEY_F(9):
      return sim::ScreenInput{ScreenKey::LoadDefaults};
    case KEY_F(10):
      return sim::ScreenInput{ScreenKey::Save};
    default:
      break;
  }
  // Curses key codes lie above 0xff, so unmapped ones fall through to nullopt, as do bytes of 0x80
  // and up. Unmapped control codes such as Tab (9) still pass as characters.
  if (key > 0 && key < 0x80) {
    return sim::ScreenInput{ScreenKey::Character, static_cast<char>(key)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> terminalMissing() {
  const char *term = std::getenv("TERM");
  std::string other =
      "; use --form, with --answer PROMPT=CHOICE and --defaults, to show and change the form without one";
  if (term == nullptr || *term == '\0') {
    return "--browse needs a terminal, and TERM is not set" + other;
  }
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    return "--browse needs a terminal on standard input and output" + other;
  }
  if (!terminalTypeKnown()) {
    return std::string("--browse: the terminal type \"") + term + "\" is not known" + other;
  }
  return std::nullopt;
}

sim::FormSession runTerminalBrowser(sim::Platform &platform) {
  sim::FormSession session;
  sim::FormBrowser browser(platform);
  std::string error;
  if (!browser.open(sim::kSetupFormSetGuid, &error)) {
    session.form = nullptr;
    session.details = {{"language", nullptr}, {"error", error}, {"callbacks", nlohmann::json::array()}};
    session.refusal = "--browse: the form cannot be shown: " + error;
    return session;
  }
  std::setlocale(LC_ALL, "");
  // Unlike initscr, which exits the process on failure, newterm returns null, so the form can
  // still be closed and a refusal returned. The locale is set first because curses relies on it to
  // handle non-ASCII text.
  SCREEN *screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    browser.close();
    session.form = sim::formJson(browser);
    session.details = sim::formDetailsJson(browser);
    session.refusal = std::string("--browse: the terminal type \"") + std::getenv("TERM") + "\" is not known";
    return session;
  }
  set_term(screen);
  cbreak();
  noecho();
  // Enter now arrives as '\r' rather than '\n'; input() accepts both.
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
  sim::FormScreen control(browser);
  bool open = true;
  while (open) {
    draw(sim::layoutScreen(control.view(), LINES, COLS));
    int key = getch();
    if (key == ERR) {
      break;  // the terminal went away: leave without saving
    }
    // A key without a mapping, such as KEY_RESIZE, skips the controller but still leads to a
    // redraw with the new LINES and COLS.
    if (std::optional<sim::ScreenInput> pressed = input(key)) {
      open = control.press(*pressed);
    }
  }
  // Restores the terminal's modes, which must happen before delscreen frees the screen.
  endwin();
  delscreen(screen);
  browser.close();
  session.form = sim::formJson(browser);
  session.details = sim::formDetailsJson(browser);
  // The submit status counts only after a save; leaving without one reports no failure.
  if (control.saved() && EFI_ERROR(control.submitStatus())) {
    session.failure = "RouteConfig of the changes failed: " + sim::statusName(control.submitStatus());
    session.details["error"] = *session.failure;
  }
  return session;
}
