// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "form_browser_session.h"

#include "form_browser.h"
#include "form_browser_report.h"
#include "sim/formats/wire_formats.h"

namespace sim {

// Turns PROMPT=CHOICE texts into answers and carries a plan through the browser: open, optional
// defaults, answers in order, submission, close, report. A refusal skips the remaining answers and
// the submission, but the form is still closed and reported. The split is at the first "=", so a
// choice may be empty or hold further ones, while a prompt of spaces alone is refused.
std::optional<std::string> parseFormAnswer(const std::string &text, FormAnswer *answer) {
  size_t equals = text.find('=');
  if (equals == std::string::npos || text.find_first_not_of(' ') >= equals) {
    return "\"" + text + "\" is not PROMPT=CHOICE (a prompt as shown, or #ID, then \"=\" and the choice)";
  }
  *answer = {text.substr(0, equals), text.substr(equals + 1)};
  return std::nullopt;
}

FormSession runFormSession(Platform &platform, const FormPlan &plan) {
  FormSession session;
  FormBrowser browser(platform);
  std::string error;
  if (!browser.open(kSetupFormSetGuid, &error)) {
    session.form = nullptr;
    session.details = {{"language", nullptr}, {"error", error}, {"callbacks", nlohmann::json::array()}};
    // A form that cannot be opened counts as a refusal only when the plan asked for something;
    // otherwise only the details carry the error.
    if (plan.defaults || !plan.answers.empty()) {
      session.refusal = "the form cannot be shown: " + error;
    }
    return session;
  }
  if (plan.defaults && !browser.loadDefaults(kDefaultStoreStandard, &error)) {
    session.refusal = "--defaults: " + error;
  }
  for (const FormAnswer &answer : plan.answers) {
    if (session.refusal) {
      break;
    }
    std::string why;
    std::optional<size_t> index = browser.find(answer.question, &why);
    if (!index || !browser.answer(*index, answer.choice, &why)) {
      session.refusal = "--answer \"" + answer.question + "=" + answer.choice + "\" refused: " + why;
    }
  }
  if (!session.refusal && browser.changed()) {
    EFI_STATUS status = browser.submit();
    if (EFI_ERROR(status)) {
      session.failure = "RouteConfig of the changes failed: " + statusName(status);
    }
  }
  browser.close();
  session.form = formJson(browser);
  session.details = formDetailsJson(browser);
  // This must follow the assignment above, which replaces the whole object and would drop the key.
  if (session.failure) {
    session.details["error"] = *session.failure;
  }
  return session;
}

}  // namespace sim
