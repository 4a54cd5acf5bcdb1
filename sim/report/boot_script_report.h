// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot-script part of the boot report: the decoded table, the lock
// boxes and the messages the lock-box service answered, and the S3 replay.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/boot/boot.h"

namespace sim {

// Adds "boot_script", "boot_script_hex", "lock_boxes", "lock_box_messages",
// "s3_save_state_hex" (the table of the platform's save-state writer, or
// null), "s3_resume" (with "table", the replayed table's name, when the
// platform has that writer) and "s3_resume_detail" to a report.
void addBootScriptReport(SimulatedBoot &boot, nlohmann::json &report);
void bootScriptReportText(const nlohmann::json &report, std::ostream &out);

}  // namespace sim
