// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the form browser shows, for the boot report: the "form" key (the
// form set's title, every question of the form with its prompt, help,
// value, options and whether it is shown, and the configuration
// submitted), the "form_details" key (the language, why the form could not
// be shown, the callbacks made) and their text rendering.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>

#include "form_browser.h"

namespace sim {

nlohmann::json formJson(const FormBrowser &browser);
nlohmann::json formDetailsJson(const FormBrowser &browser);
// Appends the form as a browser draws it, when the report holds one.
void formReportText(const nlohmann::json &report, std::ostream &out);

}  // namespace sim
