// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "terminal_browser.h"

#include <curses.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "sim/browser/form_browser.h"
#include "sim/browser/form_browser_report.h"
#include "sim/browser/form_screen.h"
#include "sim/browser/form_screen_control.h"
#include "sim/formats/wire_formats.h"
#include "terminal_type.h"

namespace {

// Shows the setup form on a curses terminal and turns key presses into form input. Each turn of
// the loop in runTerminalBrowser lays out the control's view for the current LINES and COLS, draws
// it, waits in getch, maps the key through input and hands the result to the control, whose answer
// decides whether to go on. A stop signal reaches that loop through gStopSignal, which the handler
// sets. terminalMissing belongs before runTerminalBrowser, which needs TERM to be set when it
// words a refusal.
constexpr int kEscapeKey = 27;
constexpr int kDeleteKey = 127;
// With keypad on, ncurses waits this long after an ESC byte to tell the Escape key from the start
// of a function key's sequence.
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
    mvaddstr(row, 0, sim::screenCut(image.lines[row], width).c_str());
  }
  // Attributes go on after the text, because mvchgat restyles cells already written. It does not
  // advance the cursor, so it may touch the bottom-right cell. A span of 20 at column 70 of 80 is
  // cut to 10.
  for (const sim::ScreenSpan &span : image.spans) {
    if (span.row < LINES && span.column < COLS) {
      mvchgat(span.row, span.column, std::min(span.length, COLS - span.column), attributes(span.style), 0, nullptr);
    }
  }
  refresh();
}

// The signal that stopped the screen, 0 while none has. Ctrl-C, SIGTERM and
// SIGHUP interrupt the wait for a key (the handlers do not restart it); the
// screen then closes without saving anything.
volatile sig_atomic_t gStopSignal = 0;
constexpr int kScreenStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only stores the number, as little else is allowed in a signal handler; the loop does the
// closing.
void onStop(int signal) { gStopSignal = signal; }

// Installs the handlers for the screen's life (before ncurses, which then
// leaves these signals alone) and puts the previous ones back; a signal the
// process was started ignoring stays ignored.
class StopHandlers {
 public:
  StopHandlers() {
    // Zeroed, so sa_flags lacks SA_RESTART and a signal breaks off the read inside getch.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kScreenStopSignals); i++) {
      sigaction(kScreenStopSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) {
        sigaction(kScreenStopSignals[i], &action, nullptr);
      }
    }
  }
  ~StopHandlers() {
    for (size_t i = 0; i < std::size(kScreenStopSignals); i++) {
      sigaction(kScreenStopSignals[i], &previous_[i], nullptr);
    }
  }

 private:
  struct sigaction previous_[std::size(kScreenStopSignals)]{};
};

// Function keys arrive as codes above 0xFF, so those without a case yield nothing, while other
// ASCII codes, control codes such as Tab (9) included, pass as characters.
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
  if (key > 0 && key < 0x80) {
    return sim::ScreenInput{ScreenKey::Character, static_cast<char>(key)};
  }
  return std::nullopt;
}

}  // namespace

// Nothing resets the value, so it can still be read after the screen has closed.
int terminalBrowserStopSignal() { return gStopSignal; }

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
  // The result is the tail of a sentence, as in: the terminal type "x" is not known.
  if (auto unfit = terminalTypeUnfit()) {
    return std::string("--browse: the terminal type \"") + term + "\" " + *unfit + other;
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
  StopHandlers handlers;
  // newterm returns null for an unusable terminal, where initscr would end the process.
  SCREEN *screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    browser.close();
    session.form = sim::formJson(browser);
    session.details = sim::formDetailsJson(browser);
    session.refusal = std::string("--browse: the terminal type \"") + std::getenv("TERM") + "\" is not known";
    return session;
  }
  set_term(screen);
  // Unlike raw, cbreak leaves Ctrl-C raising SIGINT.
  cbreak();
  noecho();
  // Return now arrives as '\r' rather than '\n'; input accepts both.
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
  sim::FormScreen control(browser);
  bool open = true;
  while (open && gStopSignal == 0) {
    draw(sim::layoutScreen(control.view(), LINES, COLS));
    int key = getch();
    if (key == ERR) {
      break;  // a stop signal, or the terminal went away: leave without saving
    }
    // A key without a mapping, such as KEY_RESIZE, still leads to a redraw at the new size.
    if (std::optional<sim::ScreenInput> pressed = input(key)) {
      open = control.press(*pressed);
    }
  }
  // Gives the terminal back its normal modes before the screen is freed.
  endwin();
  delscreen(screen);
  browser.close();
  session.form = sim::formJson(browser);
  session.details = sim::formDetailsJson(browser);
  if (gStopSignal != 0) {
    // sigabbrev_np gives "INT" for SIGINT, hence the prefix.
    session.refusal = std::string("--browse stopped by SIG") + sigabbrev_np(gStopSignal) + ": nothing was saved";
    return session;
  }
  if (control.saved() && EFI_ERROR(control.submitStatus())) {
    session.failure = "RouteConfig of the changes failed: " + sim::statusName(control.submitStatus());
    session.details["error"] = *session.failure;
  }
  return session;
}
