// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_screen_control.h"

#include "sim/hii/ifr_parser.h"

namespace sim {

namespace {

// Drives the setup screen as a state machine: each key press acts according to the current mode,
// and the view is built afresh from the browser and that state. The list mode leads to an option
// list, a number entry or a confirmation, and each of these falls back to the list or leaves the
// screen. Changes go through the browser, whose refusal becomes the status text. Since a change
// can hide or gray out other questions, the selection is checked again after each accepted answer
// and after loading defaults.
constexpr size_t kEntryDigits = 20;  // enough for any 64-bit number

// Cuts leading spaces only; trailing ones stay, and a text of spaces alone becomes empty.
std::string trimmed(const std::string &text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

bool yes(const ScreenInput &input) {
  return input.key == ScreenKey::Character && (input.character == 'y' || input.character == 'Y');
}

// Escape declines a confirmation. A key that is neither yes nor no leaves the pop-up open.
bool no(const ScreenInput &input) {
  return input.key == ScreenKey::Escape ||
         (input.key == ScreenKey::Character && (input.character == 'n' || input.character == 'N'));
}

}  // namespace

FormScreen::FormScreen(FormBrowser &browser) : browser_(browser) { keepSelection(); }

// The result holds indexes into the model's questions, not screen rows, in ascending order.
// keepSelection relies on that order. Only questions of the first form are taken.
std::vector<size_t> FormScreen::shownQuestions() const {
  std::vector<size_t> shown;
  const FormModel &model = browser_.model();
  for (size_t i = 0; i < model.questions.size(); i++) {
    if (model.questions[i].form == 0 && browser_.state(model.questions[i]).shown) {
      shown.push_back(i);
    }
  }
  return shown;
}

bool FormScreen::selectable(size_t question) const {
  const FormQuestion &q = browser_.model().questions.at(question);
  QuestionState state = browser_.state(q);
  return q.form == 0 && state.shown && !state.grayedOut && (q.flags & kIfrQuestionReadOnly) == 0;
}

// After a change the selected question may be hidden or grayed out: the
// next question that can be changed takes the cursor, else the one before.
void FormScreen::keepSelection() {
  if (selected_ && selectable(*selected_)) {
    return;
  }
  size_t from = selected_.value_or(0);
  // Holds the last changeable question below the old position, which is the nearest one because
  // the indexes ascend. With 1, 3 and 6 changeable and 3 selected, hiding 3 selects 6; if 6 is
  // hidden too, the selection becomes 1. With none left it is empty, and move and open do nothing.
  std::optional<size_t> before;
  for (size_t i : shownQuestions()) {
    if (!selectable(i)) {
      continue;
    }
    if (i >= from) {
      selected_ = i;
      return;
    }
    before = i;
  }
  selected_ = before;
}

// Only the sign of the step counts: the cursor goes one changeable question up or down, passes
// over the others and stops at either end without wrapping.
void FormScreen::move(int step) {
  if (!selected_) {
    return;
  }
  std::vector<size_t> candidates;
  for (size_t i : shownQuestions()) {
    if (selectable(i)) {
      candidates.push_back(i);
    }
  }
  for (size_t k = 0; k < candidates.size(); k++) {
    if (candidates[k] == *selected_) {
      if (step < 0 && k > 0) {
        selected_ = candidates[k - 1];
      } else if (step > 0 && k + 1 < candidates.size()) {
        selected_ = candidates[k + 1];
      }
      return;
    }
  }
}

void FormScreen::open() {
  if (!selected_) {
    return;
  }
  const FormQuestion &question = browser_.model().questions[*selected_];
  if (question.kind == kIfrOpOneOf) {
    // The cursor starts on the option that holds the current value, or on the first when the value
    // is unknown or matches none.
    optionCursor_ = 0;
    std::optional<uint64_t> current = browser_.value(question);
    for (size_t i = 0; i < question.options.size(); i++) {
      if (current && question.options[i].value == *current) {
        optionCursor_ = i;
      }
    }
    mode_ = Mode::Options;
  } else if (question.kind == kIfrOpNumeric) {
    // The field starts empty, not with the current value, so the user types the whole number.
    entry_.clear();
    mode_ = Mode::Entry;
  } else if (question.kind == kIfrOpCheckBox) {
    // A check box has no pop-up: Enter toggles it at once, and an unknown value counts as
    // unchecked, so it becomes "1".
    choose(browser_.value(question).value_or(0) != 0 ? "0" : "1");
  }
}

// Makes the change through the browser; a refusal is said in the status
// line and leaves a numeric's entry field open for another number.
void FormScreen::choose(const std::string &choice) {
  std::string refusal;
  if (browser_.answer(*selected_, choice, &refusal)) {
    status_.clear();
    mode_ = Mode::List;
    // The accepted answer may have hidden or grayed out the question it was made on.
    keepSelection();
    return;
  }
  status_ = refusal;
  // Closing the option list keeps the refusal readable, since the list mode clears the status only
  // at the next key.
  if (mode_ == Mode::Options) {
    mode_ = Mode::List;
  }
}

// Returns whether the screen is still open. Once it has been left, further keys change nothing.
bool FormScreen::press(const ScreenInput &input) {
  if (left_) {
    return false;
  }
  switch (mode_) {
    case Mode::List:
      status_.clear();
      if (input.key == ScreenKey::Up || input.key == ScreenKey::Down) {
        move(input.key == ScreenKey::Up ? -1 : 1);
      } else if (input.key == ScreenKey::Enter) {
        open();
      } else if (input.key == ScreenKey::LoadDefaults) {
        std::string error;
        status_ = browser_.loadDefaults(kDefaultStoreStandard, &error) ? "Standard defaults loaded"
                                                                       : "Defaults not loaded: " + error;
        keepSelection();
      } else if (input.key == ScreenKey::Save) {
        mode_ = Mode::ConfirmSave;
      } else if (input.key == ScreenKey::Escape) {
        // Leaving asks for confirmation only when there are changes to lose, while saving always
        // asks.
        if (browser_.changed()) {
          mode_ = Mode::ConfirmLeave;
        } else {
          left_ = true;
        }
      }
      break;
    case Mode::Options: {
      const FormQuestion &question = browser_.model().questions[*selected_];
      if (input.key == ScreenKey::Up && optionCursor_ > 0) {
        optionCursor_--;
      } else if (input.key == ScreenKey::Down && optionCursor_ + 1 < question.options.size()) {
        optionCursor_++;
      } else if (input.key == ScreenKey::Enter && optionCursor_ < question.options.size()) {
        // The browser is given the option's shown text, not its value or position.
        choose(browser_.text(question.options[optionCursor_].text).text);
      } else if (input.key == ScreenKey::Escape) {
        mode_ = Mode::List;
      }
      break;
    }
    case Mode::Entry:
      // Only digits are taken here; whether the number is acceptable is left to the browser when
      // Enter is pressed.
      if (input.key == ScreenKey::Character && input.character >= '0' && input.character <= '9' &&
          entry_.size() < kEntryDigits) {
        entry_ += input.character;
      } else if (input.key == ScreenKey::Backspace && !entry_.empty()) {
        entry_.pop_back();
      } else if (input.key == ScreenKey::Enter && !entry_.empty()) {
        choose(entry_);
      } else if (input.key == ScreenKey::Escape) {
        status_.clear();
        mode_ = Mode::List;
      }
      break;
    case Mode::ConfirmSave:
      if (yes(input)) {
        // The screen closes whatever submit returns, so the status is kept for whoever asks
        // afterwards.
        submitStatus_ = browser_.submit();
        saved_ = true;
        left_ = true;
      } else if (no(input)) {
        mode_ = Mode::List;
      }
      break;
    case Mode::ConfirmLeave:
      if (yes(input)) {
        left_ = true;
      } else if (no(input)) {
        mode_ = Mode::List;
      }
      break;
  }
  return !left_;
}

ScreenView FormScreen::view() const {
  ScreenView view;
  const FormModel &model = browser_.model();
  view.title = browser_.text(model.title).text;
  // A form titled as its form set has its title once, and the form
  // set's help under it.
  view.subtitle = browser_.text(model.help).text;
  if (!model.forms.empty() && browser_.text(model.forms[0].title).text != view.title) {
    view.subtitle = browser_.text(model.forms[0].title).text;
  }
  for (size_t i : shownQuestions()) {
    const FormQuestion &question = model.questions[i];
    ScreenItem item;
    item.prompt = browser_.text(question.prompt).text;
    item.help = browser_.text(question.help).text;
    std::optional<uint64_t> value = browser_.value(question);
    // An unknown value must take this branch whatever the question's kind, because the branches
    // below dereference it.
    if (question.kind == kIfrOpOneOf || !value) {
      item.value = browser_.valueText(question);
    } else if (question.kind == kIfrOpCheckBox) {
      item.value = *value != 0 ? "X" : " ";
    } else {
      item.value = std::to_string(*value);
    }
    item.grayedOut = browser_.state(question).grayedOut;
    item.selectable = selectable(i);
    if (selected_ && *selected_ == i) {
      // The view's selection counts shown items, not model questions, so it is taken from the
      // list's size just before this item is added. If questions 0, 2 and 5 are shown and 5 is
      // selected, the view says 2.
      view.selected = view.items.size();
    }
    view.items.push_back(item);
  }
  view.status = status_;
  if (!selected_ && mode_ == Mode::List && status_.empty()) {
    view.status = "No question can be changed";
  }
  if (mode_ == Mode::Options || mode_ == Mode::Entry) {
    // These two modes are entered only from open, which requires a selection, and an accepted
    // answer returns to the list before the selection can become empty.
    const FormQuestion &question = model.questions[*selected_];
    ScreenPopup popup;
    popup.title = trimmed(browser_.text(question.prompt).text);
    if (mode_ == Mode::Options) {
      for (const FormOption &option : question.options) {
        popup.lines.push_back(browser_.text(option.text).text);
      }
      popup.cursor = optionCursor_;
    } else {
      std::string range = std::to_string(question.minimum) + " to " + std::to_string(question.maximum);
      // A step of 0 or 1 adds no limit worth showing. With 1 to 100, step 5 and "15" typed, the
      // lines read "Range: 1 to 100, step 5" and "Value: 15_".
      if (question.step > 1) {
        range += ", step " + std::to_string(question.step);
      }
      popup.lines = {"Range: " + range, "Value: " + entry_ + "_"};
    }
    view.popup = popup;
  } else if (mode_ == Mode::ConfirmSave) {
    view.popup = ScreenPopup{"Save", {"Save changes and exit? (Y/N)"}, std::nullopt};
  } else if (mode_ == Mode::ConfirmLeave) {
    view.popup = ScreenPopup{"Exit", {"Discard changes and exit? (Y/N)"}, std::nullopt};
  }
  return view;
}

}  // namespace sim
