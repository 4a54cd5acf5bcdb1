// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/uefi/uefi_ifr.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/hii/hii_wire.h"

namespace sim {

namespace {

// A callback's value type for a storage of that many bytes.
uint8_t valueType(const FormQuestion &question) {
  if (question.kind == kIfrOpCheckBox) {
    return kIfrTypeBoolean;
  }
  // The type is the power of two that covers the width: a width of 1 gives 0, 2 gives 1, 4 gives 2
  // and 8 gives 3. The second test stops the count at the 64-bit type for wider storages.
  uint8_t type = 0;
  while ((1u << type) < question.width && type < kIfrTypeNum64) {
    type++;
  }
  return type;
}

// Widths of 8 and up are handled apart because shifting a 64-bit number by 64 bits is undefined in
// C++. A width of 2 gives (1 << 16) - 1, or 0xFFFF.
uint64_t widthMask(size_t width) { return width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1; }

// A number as a user types it: decimal, or hexadecimal after "0x".
std::optional<uint64_t> userNumber(const std::string &text) {
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused at its
  // "x".
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  if (digits.empty()) {
    return std::nullopt;
  }
  // Every character is checked first because strtoull would take leading spaces and a sign, and
  // would stop quietly at the first character it cannot read. With this check "-1" and "12abc" are
  // refused as a whole.
  for (char c : digits) {
    if (hex ? hexDigitValue(c) < 0 : (c < '0' || c > '9')) {
      return std::nullopt;
    }
  }
  // strtoull reports a number beyond 64 bits only through errno and leaves errno alone on success,
  // so a value left there by an earlier call has to be cleared first.
  errno = 0;
  unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno != 0) {
    return std::nullopt;
  }
  return value;
}

// Strips spaces only, not tabs. A text made of spaces alone becomes empty, which find() refuses as
// a name.
std::string withoutLeadingSpaces(const std::string &text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

const char *conditionName(FormConditionKind kind) {
  switch (kind) {
    case FormConditionKind::SuppressIf:
      return "suppressif";
    case FormConditionKind::GrayOutIf:
      return "grayoutif";
    case FormConditionKind::DisableIf:
      return "disableif";
  }
  return "";
}

// A pool string of the platform's holding the text, as a browser passes
// its own strings.
CHAR16 *poolText(Platform &platform, std::u16string_view text) {
  // The caller owns the returned string and gives it back with FreePool; null means the allocation
  // failed. The size counts one more CHAR16 than the text because a string view carries no
  // terminator.
  void *buffer = nullptr;
  if (EFI_ERROR(platform.systemTable()->BootServices->AllocatePool(EfiBootServicesData,
                                                                   (text.size() + 1) * sizeof(CHAR16), &buffer))) {
    return nullptr;
  }
  auto *string = static_cast<CHAR16 *>(buffer);
  std::memcpy(string, text.data(), text.size() * sizeof(CHAR16));
  string[text.size()] = 0;
  return string;
}

// Takes over a pool string the firmware returned.
std::u16string takePoolText(Platform &platform, EFI_STRING string) {
  // The text is copied before the pool string is freed, so the caller must not touch the pointer
  // afterwards. Null gives an empty text, which lets callers pass on a result pointer that the
  // firmware never set.
  if (string == nullptr) {
    return {};
  }
  std::u16string text = configTextOf(string);
  platform.systemTable()->BootServices->FreePool(string);
  return text;
}

}  // namespace

// Works in a fixed order, as each step needs the one before: the package list gives the model and
// its HII handle, that handle gives the driver handle, the driver handle gives the callback
// interface and the device path, and the path goes into each storage's header. Callbacks run last,
// when every storage has its values. A failure on the way returns with opened_ still false, so
// close() then does nothing.
bool FormBrowser::open(const EFI_GUID &formSet, std::string *error) {
  return platform_.asImage(0, [&] {
    EFI_BOOT_SERVICES *bs = platform_.systemTable()->BootServices;
    EFI_HII_DATABASE_PROTOCOL *database = nullptr;
    if (EFI_ERROR(bs->LocateProtocol(const_cast<EFI_GUID *>(&gEfiHiiDatabaseProtocolGuid), nullptr,
                                     reinterpret_cast<void **>(&database))) ||
        EFI_ERROR(bs->LocateProtocol(const_cast<EFI_GUID *>(&gEfiHiiConfigRoutingProtocolGuid), nullptr,
                                     reinterpret_cast<void **>(&routing_)))) {
      *error = "the platform offers no HII database or configuration routing";
      return false;
    }
    UINTN length = 0;
    EFI_HII_HANDLE probe = nullptr;
    std::vector<EFI_HII_HANDLE> handles;
    // The first call offers no room and is expected to answer EFI_BUFFER_TOO_SMALL with the needed
    // length in bytes. Any other answer leaves the handle list empty, and the search then ends in
    // the "no package list" error below.
    if (database->ListPackageLists(database, kHiiTypeForms, nullptr, &length, &probe) == EFI_BUFFER_TOO_SMALL) {
      handles.resize(length / sizeof(EFI_HII_HANDLE));
      if (EFI_ERROR(database->ListPackageLists(database, kHiiTypeForms, nullptr, &length, handles.data()))) {
        handles.clear();
      }
    }
    EFI_HII_HANDLE hii = nullptr;
    // A package list that cannot be exported or does not hold the wanted form set is passed over,
    // not treated as an error. The first list that yields a model ends the search.
    for (EFI_HII_HANDLE handle : handles) {
      UINTN size = 0;
      if (database->ExportPackageLists(database, handle, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
        continue;
      }
      std::vector<uint8_t> list(size);
      if (EFI_ERROR(database->ExportPackageLists(database, handle, &size,
                                                 reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data())))) {
        continue;
      }
      std::string why;
      if (std::optional<FormModel> model = readFormModel(list.data(), list.size(), &formSet, &why)) {
        model_ = std::move(*model);
        hii = handle;
        break;
      }
    }
    if (hii == nullptr) {
      *error = "no package list in the HII database holds the form set " + guidToString(formSet);
      return false;
    }
    if (EFI_ERROR(database->GetPackageListHandle(database, hii, &driverHandle_))) {
      *error = "the HII database gives no driver handle for the form set's package list";
      return false;
    }
    void *interface = nullptr;
    // A driver without this protocol is still accepted: access_ stays null, and callback() answers
    // EFI_UNSUPPORTED for it.
    if (!EFI_ERROR(
            bs->HandleProtocol(driverHandle_, const_cast<EFI_GUID *>(&kHiiConfigAccessProtocolGuid), &interface))) {
      access_ = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
    }
    void *path = nullptr;
    std::optional<std::vector<uint8_t>> pathBytes;
    if (!EFI_ERROR(bs->HandleProtocol(driverHandle_, const_cast<EFI_GUID *>(&gEfiDevicePathProtocolGuid), &path))) {
      pathBytes = devicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path));
    }
    if (!pathBytes) {
      *error = "the form set's driver handle carries no device path, so its storage cannot be addressed";
      return false;
    }
    // All string ids the form can show are collected and fetched in one go, since prompts, options
    // and refusals later read from texts_ alone.
    std::vector<uint16_t> ids = {model_.title, model_.help};
    for (const FormEntry &form : model_.forms) {
      ids.push_back(form.title);
    }
    for (const FormQuestion &question : model_.questions) {
      ids.insert(ids.end(), {question.prompt, question.help});
      for (const FormOption &option : question.options) {
        ids.push_back(option.text);
      }
    }
    if (!texts_.fetch(platform_, hii, ids, error)) {
      return false;
    }
    for (const IfrVarStore &store : model_.varStores) {
      // Storages of other kinds get no entry in storages_. Their questions therefore have no
      // value: value() returns nothing for them and answer() refuses to change them.
      if (store.kind != kIfrOpVarStore && store.kind != kIfrOpVarStoreEfi) {
        continue;
      }
      // The entry keeps a pointer into model_.varStores, so model_ must not be replaced or its
      // stores resized once storages exist. The current and original images and the results start
      // empty; extract() fills them.
      storages_.push_back({&store, buildConfigHeader(store.guid, store.name, *pathBytes), {}, {}, {}, *pathBytes});
      if (!extract(storages_.back(), error)) {
        return false;
      }
    }
    // Set before the callbacks run, so that from the first form-open call on close() will send the
    // matching form-close calls.
    opened_ = true;
    // The outer loop is over the actions: every callback question gets its form-open call before
    // any gets its retrieve call. A question without a value is passed as 0.
    for (EFI_BROWSER_ACTION action : {EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_RETRIEVE}) {
      for (const FormQuestion &question : model_.questions) {
        if (question.callback()) {
          uint64_t current = value(question).value_or(0);
          callback(action, question, &current);
        }
      }
    }
    return true;
  });
}

// Asks the routing for just the byte ranges that the form's questions use in this storage, then
// keeps the raw answer as well as the values read from it. loadDefaults() needs the raw answer
// later for its alternative sections.
bool FormBrowser::extract(Storage &storage, std::string *error) {
  std::vector<StorageRange> ranges;
  for (const FormQuestion &question : model_.questions) {
    if (question.varStoreId == storage.store->id) {
      ranges.push_back({question.varOffset, question.width});
    }
  }
  std::u16string request = storageRequest(storage.header, ranges);
  CHAR16 *text = poolText(platform_, request);
  if (text == nullptr) {
    *error = "the platform's pool cannot hold the browser's request";
    return false;
  }
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  EFI_STATUS status = routing_->ExtractConfig(routing_, text, &progress, &results);
  // Both pool strings are dealt with before the status is looked at, so neither is lost when
  // ExtractConfig fails.
  platform_.systemTable()->BootServices->FreePool(text);
  storage.results = takePoolText(platform_, results);
  if (EFI_ERROR(status)) {
    *error = "ExtractConfig of the storage " + configUtf8(storage.store->name) + " failed: " + statusName(status);
    return false;
  }
  StorageImage image;
  std::string why;
  if (!readStorageValues(storage.results, storage.store->guid, storage.store->name, std::nullopt, &image, &why)) {
    *error = "ExtractConfig's results for the storage " + configUtf8(storage.store->name) + ": " + why;
    return false;
  }
  // Both images start out equal, which is what makes changed() false and submit() send nothing
  // until an edit is made.
  storage.current = image;
  storage.original = image;
  return true;
}

FormBrowser::Storage *FormBrowser::storageOf(const FormQuestion &question) {
  for (Storage &storage : storages_) {
    if (storage.store->id == question.varStoreId) {
      return &storage;
    }
  }
  return nullptr;
}

const FormBrowser::Storage *FormBrowser::storageOf(const FormQuestion &question) const {
  // Casting away const only serves to share the lookup; the result is const again for the caller.
  return const_cast<FormBrowser *>(this)->storageOf(question);
}

std::optional<uint64_t> FormBrowser::value(const FormQuestion &question) const {
  const Storage *storage = storageOf(question);
  // Reads the edited image, so an answer that has not been submitted already counts here and in
  // the conditions that depend on it.
  return storage ? storage->current.read(question.varOffset, question.width) : std::nullopt;
}

std::optional<uint64_t> FormBrowser::valueOf(uint16_t questionId) const {
  const FormQuestion *question = model_.question(questionId);
  return question ? value(*question) : std::nullopt;
}

// Evaluates each condition attached to the question against the values held now. Nothing is
// cached, so an answer to one question can show, hide or gray out another at the next call.
QuestionState FormBrowser::state(const FormQuestion &question) const {
  QuestionState state;
  QuestionValues values = [this](uint16_t id) { return valueOf(id); };
  for (size_t index : question.conditions) {
    const FormCondition &condition = model_.conditions[index];
    Evaluation result = evaluateExpression(condition.expression, values);
    // Only a condition known to be false is skipped. An unknown one counts as in force, so a
    // question is hidden or grayed out when its condition cannot be worked out.
    if (result.truth == Truth::False) {
      continue;
    }
    if (condition.kind == FormConditionKind::GrayOutIf) {
      state.grayedOut = true;
    } else {
      state.shown = false;
    }
    std::string text = std::string(conditionName(condition.kind)) + " " + expressionText(condition.expression);
    if (result.truth == Truth::Unknown) {
      text += " (unknown: " + result.unknownWhy + ")";
    } else {
      std::string known;
      // Lists the current value of each question the expression uses, so that a refusal can tell
      // the user which answer stands in the way.
      for (uint16_t id : expressionQuestions(condition.expression)) {
        std::optional<uint64_t> current = valueOf(id);
        known += (known.empty() ? "" : ", ") + ("#" + hexValue(id, 4)) + " is " +
                 (current ? std::to_string(*current) : std::string("unknown"));
      }
      if (!known.empty()) {
        text += " (" + known + ")";
      }
    }
    // Several conditions in force are joined with "; ". The text is set whenever shown or
    // grayedOut is changed, and answer() relies on that when it reads the condition of a
    // grayed-out question.
    state.condition = state.condition ? *state.condition + "; " + text : text;
  }
  return state;
}

std::string FormBrowser::valueText(const FormQuestion &question) const {
  std::optional<uint64_t> current = value(question);
  if (!current) {
    return "unknown";
  }
  if (question.kind == kIfrOpOneOf) {
    // A stored value need not match an option. The number is then shown and marked, so that it is
    // not taken for a valid choice.
    for (const FormOption &option : question.options) {
      if (option.value == *current) {
        return texts_.text(option.text).text;
      }
    }
    return std::to_string(*current) + " (no option)";
  }
  if (question.kind == kIfrOpCheckBox) {
    return *current != 0 ? "1 (checked)" : "0 (unchecked)";
  }
  std::string range = std::to_string(question.minimum) + " to " + std::to_string(question.maximum);
  if (question.step != 0) {
    range += ", step " + std::to_string(question.step);
  }
  return std::to_string(*current) + " (" + range + ")";
}

std::string FormBrowser::questionName(const FormQuestion &question) const {
  std::string prompt = texts_.text(question.prompt).text;
  std::string id = "#" + hexValue(question.id, 4);
  return prompt.empty() ? "question " + id : "\"" + prompt + "\" (" + id + ")";
}

std::string FormBrowser::allowedValues(const FormQuestion &question) const {
  if (question.kind == kIfrOpOneOf) {
    std::string list;
    for (const FormOption &option : question.options) {
      list += (list.empty() ? "" : ", ") + texts_.text(option.text).text + " (" + std::to_string(option.value) + ")";
    }
    return list.empty() ? "none" : list;
  }
  if (question.kind == kIfrOpCheckBox) {
    return "0 or 1";
  }
  std::string range = std::to_string(question.minimum) + " to " + std::to_string(question.maximum);
  return question.step != 0 ? range + " in steps of " + std::to_string(question.step) : range;
}

std::optional<size_t> FormBrowser::find(const std::string &name, std::string *refusal) const {
  // A leading "#" always means an id, so a prompt that starts with that character is not searched
  // for here. "#18" and "#0x12" name the same question.
  if (!name.empty() && name[0] == '#') {
    std::optional<uint64_t> id = userNumber(name.substr(1));
    if (id && *id <= 0xFFFF) {
      for (size_t i = 0; i < model_.questions.size(); i++) {
        if (model_.questions[i].id == *id) {
          return i;
        }
      }
      *refusal = "the form has no question " + name;
    } else {
      *refusal = "\"" + name + "\" is not a question id: #ID takes a decimal or 0x-hex number up to 0xFFFF";
    }
    return std::nullopt;
  }
  std::string wanted = withoutLeadingSpaces(name);
  if (wanted.empty()) {
    *refusal = "an answer needs a prompt or #ID before its \"=\"";
    return std::nullopt;
  }
  // All matches are kept apart from the shown ones because a form may repeat a prompt under
  // conditions that exclude each other. One shown match settles the choice; only several shown
  // ones are ambiguous.
  std::vector<size_t> matches, shown;
  for (size_t i = 0; i < model_.questions.size(); i++) {
    if (withoutLeadingSpaces(texts_.text(model_.questions[i].prompt).text) == wanted) {
      matches.push_back(i);
      if (state(model_.questions[i]).shown) {
        shown.push_back(i);
      }
    }
  }
  if (matches.empty()) {
    *refusal = "the form has no question with the prompt \"" + wanted + "\"";
    return std::nullopt;
  }
  if (shown.size() > 1) {
    std::string ids;
    for (size_t i : shown) {
      ids += (ids.empty() ? "" : ", ") + ("#" + hexValue(model_.questions[i].id, 4));
    }
    *refusal = "the prompt \"" + wanted + "\" names several questions that are shown: " + ids + "; answer one by #ID";
    return std::nullopt;
  }
  // When all matches are hidden the first one is still returned. answer() then refuses it and
  // names the condition that hides it, which tells the user more than a failed search would.
  return shown.empty() ? matches.front() : shown.front();
}

// The checks run from the question to the choice: visible, changeable, has a value, choice
// allowed. Only then does setValue() involve the driver, so a refused choice causes no callback.
// An index outside the model makes at() throw.
bool FormBrowser::answer(size_t index, const std::string &choice, std::string *refusal) {
  const FormQuestion &question = model_.questions.at(index);
  std::string allowed = "; allowed values: " + allowedValues(question);
  QuestionState now = state(question);
  if (!now.shown) {
    *refusal = questionName(question) + " is not shown (" + now.condition.value_or("") + "), so it cannot be answered" +
               allowed;
    return false;
  }
  if (now.grayedOut || (question.flags & kIfrQuestionReadOnly)) {
    *refusal = questionName(question) + " is " +
               (now.grayedOut ? "grayed out (" + *now.condition + ")" : std::string("read-only")) +
               ", so it cannot be changed" + allowed;
    return false;
  }
  // setValue() uses the storage pointer without a test of its own, so this check has to come
  // before it.
  if (!storageOf(question) || !value(question)) {
    *refusal = questionName(question) + " has no current value from its storage, so it cannot be changed";
    return false;
  }
  std::optional<uint64_t> chosen;
  if (question.kind == kIfrOpOneOf) {
    // Option texts are tried before numbers, and the first option with the text wins. If an option
    // reads "2" but has the value 5, the choice "2" stores 5.
    for (const FormOption &option : question.options) {
      if (!chosen && texts_.text(option.text).text == choice) {
        chosen = option.value;
      }
    }
  }
  bool allowedChoice = chosen.has_value();
  // If the choice is not a number either, chosen stays empty and allowedChoice stays false, so the
  // refusal below is reached before chosen is read.
  if (!chosen) {
    chosen = userNumber(choice);
    if (chosen && question.kind == kIfrOpOneOf) {
      for (const FormOption &option : question.options) {
        allowedChoice = allowedChoice || option.value == *chosen;
      }
    } else if (chosen) {
      // Steps count from the minimum, not from zero: with minimum 10, maximum 30 and step 5, 20 is
      // allowed, while 12 leaves a remainder of 2 and is refused. Step 0 means any value in the
      // range. The last test refuses numbers with bits beyond the question's width, for example
      // 256 in one byte.
      allowedChoice = *chosen >= question.minimum && *chosen <= question.maximum &&
                      (question.step == 0 || (*chosen - question.minimum) % question.step == 0) &&
                      (*chosen & ~widthMask(question.width)) == 0;
    }
  }
  if (!allowedChoice) {
    *refusal = questionName(question) + ": \"" + choice + "\" is not allowed" + allowed;
    return false;
  }
  return setValue(question, *chosen, refusal);
}

bool FormBrowser::setValue(const FormQuestion &question, uint64_t value, std::string *refusal) {
  Storage *storage = storageOf(question);
  // The changing callback comes before the write, so a refusal leaves the held value as it was.
  // EFI_UNSUPPORTED counts as consent, which also covers a driver without the callback interface.
  if (question.callback()) {
    uint64_t proposed = value;
    EFI_STATUS status = callback(EFI_BROWSER_ACTION_CHANGING, question, &proposed);
    if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) {
      *refusal = questionName(question) + ": the driver's callback refused the change (" + statusName(status) + ")";
      return false;
    }
  }
  storage->current.write(question.varOffset, question.width, value);
  // The value is already stored when this callback runs, and its status is not looked at, so it
  // cannot undo the change.
  if (question.callback()) {
    uint64_t changed = value;
    callback(EFI_BROWSER_ACTION_CHANGED, question, &changed);
  }
  return true;
}

EFI_STATUS FormBrowser::callback(EFI_BROWSER_ACTION action, const FormQuestion &question, uint64_t *value) {
  if (access_ == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return platform_.asImage(0, [&] {
    // The union is cleared in full before the 64-bit member is set, so the driver finds no stray
    // bytes whichever member it reads.
    EFI_IFR_TYPE_VALUE typed;
    std::memset(&typed, 0, sizeof typed);
    typed.u64 = *value;
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_STATUS status = access_->Callback(access_, action, question.id, valueType(question), &typed, &request);
    // Only calls that reached the driver are recorded. The early return for a missing interface
    // leaves no entry.
    callbacks_.push_back({action, question.id, status, request});
    *value = typed.u64 & widthMask(question.width);
    return status;
  });
}

// Works storage by storage and changes only the current image, so the defaults count as edits and
// still need a submit(). If a later storage fails, the earlier ones keep the defaults already
// written.
bool FormBrowser::loadDefaults(uint16_t store, std::string *error) {
  return platform_.asImage(0, [&] {
    for (Storage &storage : storages_) {
      std::u16string name = storage.store->name;
      EFI_STRING response = nullptr;
      // GetAltConfig picks the defaults out of the answer that extract() kept, which is passed
      // whole with its alternative sections.
      CHAR16 *results = poolText(platform_, storage.results);
      EFI_STATUS status =
          results == nullptr
              ? EFI_OUT_OF_RESOURCES
              : routing_->GetAltConfig(routing_, results, &storage.store->guid, name.c_str(),
                                       reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(storage.path.data()), &store,
                                       &response);
      if (results != nullptr) {
        platform_.systemTable()->BootServices->FreePool(results);
      }
      std::u16string text = takePoolText(platform_, response);
      StorageImage defaults;
      std::string why;
      if (EFI_ERROR(status) ||
          !readStorageValues(text, storage.store->guid, storage.store->name, std::nullopt, &defaults, &why)) {
        *error = "the routing gives no defaults of store " + std::to_string(store) + " for the storage " +
                 configUtf8(storage.store->name) + (EFI_ERROR(status) ? " (" + statusName(status) + ")" : ": " + why);
        return false;
      }
      for (const FormQuestion &question : model_.questions) {
        if (question.varStoreId != storage.store->id) {
          continue;
        }
        std::optional<uint64_t> chosen;
        if (question.callback()) {
          uint64_t offered = value(question).value_or(0);
          // The default actions are numbered upward from the standard one, so the store id is
          // added to it: store 0 asks for the standard default, store 1 for the next action. Any
          // status but EFI_SUCCESS falls back to the routing's value.
          if (callback(EFI_BROWSER_ACTION_DEFAULT_STANDARD + store, question, &offered) == EFI_SUCCESS) {
            chosen = offered;
          }
        }
        if (!chosen) {
          chosen = defaults.read(question.varOffset, question.width);
        }
        // A question for which neither source has a default keeps its current value.
        if (chosen) {
          storage.current.write(question.varOffset, question.width, *chosen);
        }
      }
    }
    return true;
  });
}

bool FormBrowser::changed() const {
  // Compares the question ranges, not the history of edits: a value changed from 1 to 2 and back
  // to 1 counts as unchanged.
  for (const Storage &storage : storages_) {
    for (const FormQuestion &question : model_.questions) {
      if (question.varStoreId == storage.store->id && storage.current.read(question.varOffset, question.width) !=
                                                          storage.original.read(question.varOffset, question.width)) {
        return true;
      }
    }
  }
  return false;
}

// Sends one configuration per storage, holding only the ranges that differ from the original
// image. A storage that the routing refuses does not stop the others, and the status returned is
// that of the last refusal.
EFI_STATUS FormBrowser::submit() {
  return platform_.asImage(0, [&] {
    EFI_STATUS result = EFI_SUCCESS;
    for (Storage &storage : storages_) {
      std::vector<StorageRange> ranges;
      for (const FormQuestion &question : model_.questions) {
        std::optional<uint64_t> now = storage.current.read(question.varOffset, question.width);
        if (question.varStoreId == storage.store->id && now &&
            now != storage.original.read(question.varOffset, question.width)) {
          // Two questions may edit the same field. Its range is sent once, as both read the same
          // value from the image.
          bool listed = false;
          for (const StorageRange &range : ranges) {
            listed = listed || (range.offset == question.varOffset && range.width == question.width);
          }
          if (!listed) {
            ranges.push_back({question.varOffset, question.width, *now});
          }
        }
      }
      if (ranges.empty()) {
        continue;
      }
      std::u16string configuration = storageResponse(storage.header, ranges);
      CHAR16 *text = poolText(platform_, configuration);
      if (text == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      const CHAR16 *progress = nullptr;
      EFI_STATUS status = routing_->RouteConfig(routing_, text, &progress);
      platform_.systemTable()->BootServices->FreePool(text);
      // Recorded before the status is tested, so a refused configuration is kept too. Later ones
      // are appended after "&", across storages and across repeated submits.
      submitted_ = submitted_ ? *submitted_ + u"&" + configuration : configuration;
      if (EFI_ERROR(status)) {
        result = status;
        continue;
      }
      // Only an accepted storage takes its current values as the new original. After a refusal the
      // difference remains, so changed() stays true and another submit() sends it again. The
      // submitted callbacks are likewise limited to accepted storages.
      storage.original = storage.current;
      for (const FormQuestion &question : model_.questions) {
        if (question.varStoreId == storage.store->id && question.callback()) {
          uint64_t current = value(question).value_or(0);
          callback(EFI_BROWSER_ACTION_SUBMITTED, question, &current);
        }
      }
    }
    return result;
  });
}

void FormBrowser::close() {
  // Makes a second close(), or one after a failed open(), do nothing, so the driver gets one
  // form-close call per callback question. The storages and values remain readable afterwards.
  if (!opened_) {
    return;
  }
  for (const FormQuestion &question : model_.questions) {
    if (question.callback()) {
      uint64_t current = value(question).value_or(0);
      callback(EFI_BROWSER_ACTION_FORM_CLOSE, question, &current);
    }
  }
  opened_ = false;
}

}  // namespace sim
