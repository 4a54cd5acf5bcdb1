// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup screen's keys over the form browser: Up and Down move between
// the questions that can be changed; Enter opens a one-of's options (Up,
// Down, Enter to choose, Esc to cancel), a numeric's entry field (digits,
// Backspace, Enter; a refused number is said in the status line) or
// toggles a check box; F9 loads the standard defaults; F10 asks to save
// and on yes submits and leaves; Esc leaves, asking first when there are
// changes not saved. Every change goes through the browser's answer, so
// the callbacks are made and the conditions are evaluated at once: the
// next view shows the questions a change brought in and leaves out those
// it hid. Nothing here touches a terminal; a front turns keys into Key
// and draws view() with layoutScreen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "form_browser.h"
#include "form_screen.h"

namespace sim {

enum class ScreenKey { Up, Down, Enter, Escape, Backspace, LoadDefaults, Save, Character };

struct ScreenInput {
  ScreenKey key;
  char character = 0;  // for Character
};

class FormScreen {
 public:
  // On a browser already opened.
  explicit FormScreen(FormBrowser &browser);

  // Takes one key; false once the user has left.
  bool press(const ScreenInput &input);
  ScreenView view() const;
  // Whether the user left by saving, and the submit's status then.
  bool saved() const { return saved_; }
  EFI_STATUS submitStatus() const { return submitStatus_; }

 private:
  enum class Mode { List, Options, Entry, ConfirmSave, ConfirmLeave };

  std::vector<size_t> shownQuestions() const;
  bool selectable(size_t question) const;
  void keepSelection();
  void move(int step);
  void open();
  void choose(const std::string &choice);
  void confirm(bool yes);

  FormBrowser &browser_;
  Mode mode_ = Mode::List;
  std::optional<size_t> selected_;  // index into the model's questions
  size_t optionCursor_ = 0;
  std::string entry_;
  std::string status_;
  bool left_ = false;
  bool saved_ = false;
  EFI_STATUS submitStatus_ = EFI_SUCCESS;
};

}  // namespace sim
