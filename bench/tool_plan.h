// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot plan marlowbeck-sim makes of its arguments, taken from the
// tool's own option parser: with none, its default board (UART 0 with a
// selectable COM mode and a DOS name) and the compiled sample SSDT in the
// driver's firmware volume, so the SSDT patch runs at ready-to-boot.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "options.h"

inline sim::BootPlan toolPlan(const std::vector<std::string> &args = {}) {
  ToolOptions tool;
  if (auto error = parseOptions(args, &tool)) {
    throw std::runtime_error("marlowbeck-sim's options: " + *error);
  }
  return tool.plan;
}
