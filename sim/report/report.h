// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot report: what a firmware engineer reads after a simulated boot,
// as text or as one JSON object for tools.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/boot/boot.h"

namespace sim {

nlohmann::json reportJson(SimulatedBoot &boot);
std::string reportText(const nlohmann::json &report);
// The JSON report as one line of valid UTF-8: bytes of the boot that are
// not text (an SSDT's OEM fields in the disassembly) become U+FFFD.
std::string reportJsonText(const nlohmann::json &report);

}  // namespace sim
