// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot report's part on standard Super I/O children, for a board that
// has the LPC bridge's PCI handle: each child's device path, its current
// and possible resources as the driver hands them out, whether the
// standard serial driver bound to it, and what each emulated 16550 sent.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "sim/platform.h"

namespace sim {

// Adds "standard_sio_children" and "uart_output"; nothing for a board
// without the bridge, whose report stays as it was.
void addStandardSioReport(Platform &platform, nlohmann::json &report);
void standardSioReportText(const nlohmann::json &report, std::ostream &out);

}  // namespace sim
