// SPDX-License-Identifier: BSD-2-Clause-Patent
// The ACPI part of the boot report: what the driver handed to the ACPI
// support protocol or the ACPI table protocol, through which of them the
// table was published, the device buffer the published table points at,
// and the table's disassembly when iasl is installed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/platform.h"

namespace sim {

struct Disassembly {
  int exitStatus;      // iasl's exit status, -1 when a signal ended it
  std::string source;  // the .dsl text
  std::string log;     // what iasl printed, warnings included
};

// How iasl is run: the program, where its temporary directory goes (empty:
// $TMPDIR, else /tmp) and the bounds of one run.
struct IaslRun {
  std::string program = MARLOWBECK_IASL;
  std::string temporaryRoot;
  int seconds = 10;                    // a small table takes milliseconds
  uint64_t outputBytes = 16ull << 20;  // per file iasl writes
};

// Runs `iasl -d` on the table in a temporary directory that is always
// removed: iasl is killed when it runs past its time, and when this process
// is asked to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT) iasl is killed, the
// directory removed and the signal then takes its course. Nothing, with
// *skipped saying why, when iasl is not installed or cannot be run, runs
// too long or writes more than its bound.
std::optional<Disassembly> disassembleTable(const std::vector<uint8_t> &table, std::string *skipped = nullptr,
                                            const IaslRun &run = IaslRun());

// The address in the table's OperationRegion (LGDN, ...), if it has one.
std::optional<uint32_t> lgdnRegionAddress(const std::vector<uint8_t> &table);

// Adds "published_tables_hex" (the SetAcpiTable calls' bytes, then the
// InstallAcpiTable calls'), "published_count", "published_via"
// ("acpi_support", "acpi_table" or null), with the table protocol offered
// "acpi_table_calls" (its calls, with their keys and statuses), "lgdn_hex",
// "published_table_disassembly" and, when a published table was not
// disassembled, why in "published_table_disassembly_skipped".
void addAcpiReport(Platform &platform, nlohmann::json &report);
void acpiReportText(const nlohmann::json &report, std::ostream &out);

}  // namespace sim
