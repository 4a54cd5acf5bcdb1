// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser_report.h"

#include "sim/formats/bytes.h"

namespace sim {

namespace {

// Turns a browser's state into JSON, and that JSON into a readable report. One function builds the
// form as a user would see it, another the details around it, such as callbacks and standard
// defaults. The text writer works from the JSON alone, expecting the two under "form" and
// "form_details", so a key renamed in a builder has to be renamed there too. Questions and
// standard defaults are matched by position, which holds because both builders walk the model's
// questions in the same order.
const char *kindName(uint8_t kind) {
  switch (kind) {
    case kIfrOpOneOf:
      return "one-of";
    case kIfrOpNumeric:
      return "numeric";
    case kIfrOpCheckBox:
      return "checkbox";
    default:
      return "other";
  }
}

// Actions without a name here are reported as "other", so a callback record is still printed.
const char *actionName(EFI_BROWSER_ACTION action) {
  switch (action) {
    case EFI_BROWSER_ACTION_CHANGING:
      return "CHANGING";
    case EFI_BROWSER_ACTION_CHANGED:
      return "CHANGED";
    case EFI_BROWSER_ACTION_RETRIEVE:
      return "RETRIEVE";
    case EFI_BROWSER_ACTION_FORM_OPEN:
      return "FORM_OPEN";
    case EFI_BROWSER_ACTION_FORM_CLOSE:
      return "FORM_CLOSE";
    case EFI_BROWSER_ACTION_SUBMITTED:
      return "SUBMITTED";
    case EFI_BROWSER_ACTION_DEFAULT_STANDARD:
      return "DEFAULT_STANDARD";
    case EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING:
      return "DEFAULT_MANUFACTURING";
    default:
      return "other";
  }
}

// A text as shown: one the chosen language lacks carries the language it
// was taken from.
std::string shown(const FormText &text, const std::string &first) {
  // Tested first, so a missing text reads "(no text)" and is not confused with one that is present
  // but empty.
  if (text.missing) {
    return "(no text)";
  }
  // A text taken from the first language en-US might read "Enabled [en-US]". An empty one gets no
  // tag, so it stays empty and formReportText can leave out its help line.
  return text.fallback && !text.text.empty() ? text.text + " [" + first + "]" : text.text;
}

}  // namespace

nlohmann::json formJson(const FormBrowser &browser) {
  const FormModel &model = browser.model();
  const std::string first = browser.firstLanguage();
  nlohmann::json questions = nlohmann::json::array();
  for (const FormQuestion &question : model.questions) {
    nlohmann::json options = nlohmann::json::array();
    for (const FormOption &option : question.options) {
      // The default is an optional compared with a plain value: a question with no standard
      // default equals no option, so none is marked.
      options.push_back({{"text", shown(browser.text(option.text), first)},
                         {"value", option.value},
                         {"default", question.defaultFor(kDefaultStoreStandard) == option.value}});
    }
    // Fetched once, so "shown" and "condition" describe the same state. The condition is null when
    // there is none to report.
    QuestionState state = browser.state(question);
    questions.push_back({{"id", question.id},
                         {"kind", kindName(question.kind)},
                         {"prompt", shown(browser.text(question.prompt), first)},
                         {"help", shown(browser.text(question.help), first)},
                         {"value", browser.valueText(question)},
                         {"options", options},
                         {"shown", state.shown},
                         {"condition", state.condition ? nlohmann::json(*state.condition) : nlohmann::json(nullptr)}});
  }
  return {
      {"title", shown(browser.text(model.title), first)},
      {"questions", questions},
      {"submitted", browser.submitted() ? nlohmann::json(configUtf8(*browser.submitted())) : nlohmann::json(nullptr)}};
}

nlohmann::json formDetailsJson(const FormBrowser &browser) {
  nlohmann::json callbacks = nlohmann::json::array();
  for (const CallbackRecord &call : browser.callbacks()) {
    callbacks.push_back({{"action", actionName(call.action)},
                         {"question", call.question},
                         {"status", statusName(call.status)},
                         {"action_request", call.actionRequest}});
  }
  const FormModel &model = browser.model();
  nlohmann::json defaults = nlohmann::json::array();
  for (const FormQuestion &question : model.questions) {
    std::optional<uint64_t> value = question.defaultFor(kDefaultStoreStandard);
    // A question without a standard default gets null instead of being skipped, which keeps the
    // later entries at their question's index.
    defaults.push_back(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
  }
  // "error" is null here, but formReportText also accepts a string in its place, with or without a
  // form.
  return {{"language", browser.language()},
          {"first_language", browser.firstLanguage()},
          {"form_set_guid", guidToString(model.guid)},
          {"help", shown(browser.text(model.help), browser.firstLanguage())},
          {"error", nullptr},
          {"standard_defaults", defaults},
          {"callbacks", callbacks}};
}

// Prints nothing when the result has no "form" key. When it has one, "form_details" must be there
// too, since a const JSON object cannot be indexed by a key it lacks.
void formReportText(const nlohmann::json &r, std::ostream &out) {
  if (!r.contains("form")) {
    return;
  }
  const nlohmann::json &form = r["form"];
  const nlohmann::json &details = r["form_details"];
  // A null form means there is only an error to print, and it must be a string: get<std::string>()
  // throws on null.
  if (form.is_null()) {
    out << "\nForm browser: " << details["error"].get<std::string>() << "\n";
    return;
  }
  out << "\nForm set \"" << form["title"].get<std::string>() << "\" " << details["form_set_guid"].get<std::string>()
      << ", shown in " << details["language"].get<std::string>() << ":\n";
  out << "  " << details["help"].get<std::string>() << "\n";
  const nlohmann::json &questions = form["questions"];
  // Counted by index because i also picks the question's entry in "standard_defaults".
  for (size_t i = 0; i < questions.size(); i++) {
    const nlohmann::json &q = questions[i];
    std::string prompt = q["prompt"].get<std::string>();
    out << "\n  " << hexValue(q["id"].get<uint16_t>(), 4) << " " << q["kind"].get<std::string>() << "  \"" << prompt
        << "\" = " << q["value"].get<std::string>() << "\n";
    // A hidden question must carry a condition string, as this reads it without a null test. A
    // condition on a question that is shown means it is grayed out.
    if (!q["shown"].get<bool>()) {
      out << "      not shown: " << q["condition"].get<std::string>() << "\n";
    } else if (!q["condition"].is_null()) {
      out << "      grayed out: " << q["condition"].get<std::string>() << "\n";
    }
    // Options mark their own default, so the separate default line is only for questions without
    // options, such as a numeric, and only if they have a standard default.
    if (!q["options"].empty()) {
      out << "      options:";
      for (const auto &option : q["options"]) {
        out << " " << option["text"].get<std::string>() << " (" << option["value"].get<uint64_t>() << ")"
            << (option["default"].get<bool>() ? " default" : "") << ";";
      }
      out << "\n";
    } else if (!details["standard_defaults"][i].is_null()) {
      out << "      default: " << details["standard_defaults"][i].get<uint64_t>() << "\n";
    }
    if (!q["help"].get<std::string>().empty()) {
      out << "      help: " << q["help"].get<std::string>() << "\n";
    }
  }
  if (!details["callbacks"].empty()) {
    out << "\n  Callbacks:";
    for (const auto &call : details["callbacks"]) {
      out << " " << call["action"].get<std::string>() << " " << hexValue(call["question"].get<uint16_t>(), 4) << " -> "
          << call["status"].get<std::string>() << ";";
    }
    out << "\n";
  }
  out << "  Submitted: " << (form["submitted"].is_null() ? "nothing" : form["submitted"].get<std::string>()) << "\n";
  // Reached only with a form present, so this error is printed in addition to the questions and
  // the submitted text.
  if (!details["error"].is_null()) {
    out << "  Error: " << details["error"].get<std::string>() << "\n";
  }
}

}  // namespace sim
