// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform's form browser: it shows and edits a registered
// form set only through the firmware interfaces a browser uses. The HII
// database exports the form set's package list (form_browser_model.h
// reads it); the HII string service gives each text in the platform's
// language (PlatformLang), or else in the list's first language, marked;
// the configuration routing's ExtractConfig gives the current values and,
// in its "&ALTCFG=" sections, the defaults, and its RouteConfig takes the
// changes; the storage owner's EFI_HII_CONFIG_ACCESS_PROTOCOL Callback is
// called for callback questions in the order a browser calls it: form
// open, retrieve, changing and changed around each change, submitted
// after a submit, form close at the end. A callback that answers
// EFI_UNSUPPORTED takes no action, and the browser goes on.
//
// The engine prints nothing: the text report and the JSON "form" key are
// form_browser_report.h, and an interactive front drives the same
// operations (find a question, answer it, load defaults, submit, close).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "form_browser_expression.h"
#include "form_browser_model.h"
#include "form_browser_texts.h"
#include "form_browser_values.h"
#include "platform/uefi/uefi_hii.h"
#include "sim/platform.h"

namespace sim {

// How a question stands under the current values.
struct QuestionState {
  bool shown = true;  // not suppressed, not disabled, no unknown condition hiding it
  bool grayedOut = false;
  // The conditions that hide or gray out the question, with the values of
  // the questions they compare; nothing when none does.
  std::optional<std::string> condition;
};

struct CallbackRecord {
  EFI_BROWSER_ACTION action;
  uint16_t question;
  EFI_STATUS status;
  EFI_BROWSER_ACTION_REQUEST actionRequest;
};

class FormBrowser {
 public:
  explicit FormBrowser(Platform &platform) : platform_(platform) {}
  FormBrowser(const FormBrowser &) = delete;
  FormBrowser &operator=(const FormBrowser &) = delete;

  // Finds the form set of that GUID in the HII database, reads its texts
  // and current values and runs the form-open and retrieve callbacks; a
  // browser opens one form set once. False, with *error saying why, when
  // it cannot be shown.
  bool open(const EFI_GUID &formSet, std::string *error);

  const FormModel &model() const { return model_; }
  const std::string &language() const { return texts_.language(); }
  // The package list's first language, which texts the chosen one lacks
  // come from.
  const std::string &firstLanguage() const { return texts_.firstLanguage(); }
  // The text of a string id; id 0 is the empty text.
  FormText text(uint16_t id) const { return texts_.text(id); }
  // The value the browser holds for a question, if the routing gave it.
  std::optional<uint64_t> value(const FormQuestion &question) const;
  QuestionState state(const FormQuestion &question) const;
  // The text shown for a value: the matching option's text for a one-of.
  std::string valueText(const FormQuestion &question) const;

  // The question a user names: "#ID" (decimal or 0x-hex) or its prompt as
  // shown, leading spaces optional; of several with that prompt, the one
  // shown. Nothing, with *refusal saying why, when it names none, only
  // hidden ones, or several shown ones.
  std::optional<size_t> find(const std::string &name, std::string *refusal) const;
  // Changes question `index` to a choice: an option's text, else a number
  // (decimal or 0x-hex) that is an option's value or lies in the range and
  // step. False, with *refusal naming the question and the allowed values,
  // when the question is hidden, disabled, read-only or grayed out, the
  // choice is not allowed, or the changing callback refuses it.
  bool answer(size_t index, const std::string &choice, std::string *refusal);
  // Sets every question with a default of that store to it: the storage
  // owner's default callback first for callback questions, else the
  // routing's alternative values.
  bool loadDefaults(uint16_t store, std::string *error);
  // Sends the changed values through RouteConfig, then the submitted
  // callbacks. Nothing is sent when nothing changed.
  EFI_STATUS submit();
  // The form-close callbacks.
  void close();

  bool changed() const;
  // The configuration RouteConfig was given, if a submit sent one.
  const std::optional<std::u16string> &submitted() const { return submitted_; }
  const std::vector<CallbackRecord> &callbacks() const { return callbacks_; }
  // The allowed values of a question, as a refusal names them.
  std::string allowedValues(const FormQuestion &question) const;

 private:
  struct Storage {
    const IfrVarStore *store;
    std::u16string header;      // GUID, NAME and PATH of the storage on the owner's handle
    StorageImage current;       // what the browser holds, edits included
    StorageImage original;      // what the routing gave or was last sent
    std::u16string results;     // the last ExtractConfig results, with their ALTCFG sections
    std::vector<uint8_t> path;  // the owner's device path
  };

  bool extract(Storage &storage, std::string *error);
  Storage *storageOf(const FormQuestion &question);
  const Storage *storageOf(const FormQuestion &question) const;
  std::string questionName(const FormQuestion &question) const;
  EFI_STATUS callback(EFI_BROWSER_ACTION action, const FormQuestion &question, uint64_t *value);
  bool setValue(const FormQuestion &question, uint64_t value, std::string *refusal);
  std::optional<uint64_t> valueOf(uint16_t questionId) const;

  Platform &platform_;
  FormModel model_;
  FormTexts texts_;
  EFI_HANDLE driverHandle_ = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access_ = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing_ = nullptr;
  std::vector<Storage> storages_;
  std::optional<std::u16string> submitted_;
  std::vector<CallbackRecord> callbacks_;
  bool opened_ = false;
};

}  // namespace sim
