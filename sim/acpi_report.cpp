/*
 * Turns what the emulated firmware recorded about ACPI tables into JSON, then prints that JSON as
 * text. addAcpiReport hex-dumps the bytes of each recorded call, then takes the last table held,
 * follows its LGDN region address into emulated memory and has iasl disassemble it. acpiReportText
 * reads nothing but the JSON, so addAcpiReport has to fill it first.
 */
#include "acpi_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "firmware_tables.h"

namespace sim {

namespace {

// A file that cannot be opened reads as an empty string, so a missing table.dsl raises no error.
std::string readText(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string hexString(const std::vector<uint8_t> &bytes) {
  std::string text;
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

std::optional<Disassembly> disassembleTable(const std::vector<uint8_t> &table) {
  const char *iasl = MARLOWBECK_IASL;
  if (access(iasl, X_OK) != 0) {
    return std::nullopt;
  }
  char pattern[] = "/tmp/marlowbeck-aml-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path dir(pattern);
  {
    // The inner scope closes the stream, so the table is fully written before iasl opens it.
    std::ofstream out(dir / "table.aml", std::ios::binary);
    out.write(reinterpret_cast<const char *>(table.data()), static_cast<std::streamsize>(table.size()));
  }
  std::string command = "cd '" + dir.string() + "' && '" + iasl + "' -d table.aml > iasl.log 2>&1";
  int status = std::system(command.c_str());
  // A failing iasl still yields a result; -1 stands for a shell that did not exit normally.
  Disassembly result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(dir / "table.dsl"),
                     readText(dir / "iasl.log")};
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

// ExtOpPrefix, OpRegionOp, "LGDN", region space, DWordPrefix, offset.
std::optional<uint32_t> lgdnRegionAddress(const std::vector<uint8_t> &table) {
  static const uint8_t kRegion[] = {0x5B, 0x80, 'L', 'G', 'D', 'N'};
  // A match needs 12 bytes: six of pattern, the region space at 6, the prefix at 7 and the address
  // at 8 to 11. Adding on the left keeps a shorter table from wrapping the unsigned size.
  for (size_t p = 0; p + sizeof kRegion + 6 <= table.size(); p++) {
    if (std::memcmp(&table[p], kRegion, sizeof kRegion) == 0 && table[p + 7] == 0x0C) {
      uint32_t address;
      std::memcpy(&address, &table[p + 8], sizeof address);
      return address;
    }
  }
  return std::nullopt;
}

void addAcpiReport(Platform &platform, nlohmann::json &report) {
  const AcpiSupport &acpi = platform.services_->acpiSupport;
  nlohmann::json passed = nlohmann::json::array();
  for (const AcpiSetCall &call : acpi.setCalls()) {
    passed.push_back(hexString(call.bytes));
  }
  report["published_tables_hex"] = passed;
  report["published_count"] = acpi.publications().size();
  // Both keys start as null because acpiReportText tests them even after the early return below.
  report["lgdn_hex"] = nullptr;
  report["published_table_disassembly"] = nullptr;
  if (acpi.tables().empty()) {
    return;
  }
  const std::vector<uint8_t> &table = acpi.tables().back().bytes;
  if (auto address = lgdnRegionAddress(table)) {
    const auto *buffer = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(*address));
    // The address is used directly as a host pointer, so it is read only when platform memory
    // holds all 16 bytes.
    if (platform.memory().contains(buffer, 16)) {
      report["lgdn_hex"] = hexString(std::vector<uint8_t>(buffer, buffer + 16));
    }
  }
  if (auto disassembly = disassembleTable(table)) {
    report["published_table_disassembly"] = disassembly->source;
  }
}

void acpiReportText(const nlohmann::json &r, std::ostream &out) {
  out << "\nACPI tables passed to SetAcpiTable (" << r["published_tables_hex"].size() << "), published "
      << r["published_count"].get<size_t>() << " time(s):\n";
  for (const auto &table : r["published_tables_hex"]) {
    std::string hex = table.get<std::string>();
    // Two digits make a byte, so 32 digits give 16 bytes a row: a 20-byte table prints rows 0000
    // and 0010, the second with four bytes.
    for (size_t row = 0; row < hex.size(); row += 32) {
      char offset[16];
      std::snprintf(offset, sizeof offset, "  %04zX:", row / 2);
      out << offset;
      for (size_t i = row; i < row + 32 && i < hex.size(); i += 2) {
        out << " " << hex.substr(i, 2);
      }
      out << "\n";
    }
  }
  out << "\nLGDN device buffer: " << (r["lgdn_hex"].is_null() ? std::string("none") : r["lgdn_hex"].get<std::string>())
      << "\n";
  if (!r["published_table_disassembly"].is_null()) {
    out << "\nPublished table, disassembled by iasl:\n" << r["published_table_disassembly"].get<std::string>();
  }
}

}  // namespace sim
