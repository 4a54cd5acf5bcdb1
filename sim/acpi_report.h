// The ACPI part of the boot report: what the driver handed to the ACPI
// support protocol, the device buffer the published table points at, and
// the table's disassembly when iasl is installed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"

namespace sim {

struct Disassembly {
  int exitStatus;
  std::string source;  // the .dsl text
  std::string log;     // what iasl printed, warnings included
};

// Runs `iasl -d` on the table in a temporary directory; nothing when iasl
// is not installed or could not be run.
std::optional<Disassembly> disassembleTable(const std::vector<uint8_t> &table);

// The address in the table's OperationRegion (LGDN, ...), if it has one.
std::optional<uint32_t> lgdnRegionAddress(const std::vector<uint8_t> &table);

std::string hexString(const std::vector<uint8_t> &bytes);

// Adds "published_tables_hex", "published_count", "lgdn_hex" and
// "published_table_disassembly".
void addAcpiReport(Platform &platform, nlohmann::json &report);
void acpiReportText(const nlohmann::json &report, std::ostream &out);

}  // namespace sim
