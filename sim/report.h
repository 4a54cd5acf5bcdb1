// The boot report: what a firmware engineer reads after a simulated boot,
// as text or as one JSON object for tools.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "boot.h"

namespace sim {

nlohmann::json reportJson(SimulatedBoot &boot);
std::string reportText(const nlohmann::json &report);

}  // namespace sim
