// SPDX-License-Identifier: BSD-2-Clause-Patent
// One use of the form browser as marlowbeck-sim makes it after the
// driver's initialization: open the setup form set, load the defaults when
// asked, make the answers in the order given, submit what changed and
// leave. The first answer refused ends the session: nothing is submitted.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/platform.h"

namespace sim {

// One --answer: PROMPT=CHOICE, split at the first "=".
struct FormAnswer {
  std::string question;
  std::string choice;
};
// Splits "PROMPT=CHOICE"; an error message when there is no "=" or no
// prompt before it.
std::optional<std::string> parseFormAnswer(const std::string &text, FormAnswer *answer);

struct FormPlan {
  bool defaults = false;
  std::vector<FormAnswer> answers;
};

struct FormSession {
  nlohmann::json form;                 // the "form" key: null when no form set could be opened
  nlohmann::json details;              // "form_details": language, error, callbacks
  std::optional<std::string> refusal;  // why an answer or the defaults were refused
  std::optional<std::string> failure;  // why the changes could not be submitted
};

// Runs the plan on the setup form set as platform code.
FormSession runFormSession(Platform &platform, const FormPlan &plan);

}  // namespace sim
