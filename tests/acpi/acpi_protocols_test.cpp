// SPDX-License-Identifier: BSD-2-Clause-Patent
// Which ACPI protocol the SSDT reaches at ready-to-boot, depending on what
// the firmware offers (the Framework ACPI support protocol, the UEFI ACPI
// table protocol, both or neither), and what an unload of the setup image
// takes back. The installed table is judged by the emulator's copy: its
// checksum summed here, its header and device buffer read here.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/firmware/fault_log.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"
#include "sim/report/acpi_report.h"
#include "sim/services/acpi_support.h"
#include "sim/services/acpi_table_service.h"
#include "support/sim_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::AcpiProtocols;
using test::BootRun;

uint32_t le32At(const Bytes &bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

uint8_t byteSum(const Bytes &bytes) {
  uint8_t sum = 0;
  for (uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
  return sum;
}

// The table with its checksum byte and the device buffer's address (the
// operands of OperationRegion (LGDN, ..., DWordConst address)) zeroed: what
// two correct boots of the same board agree on.
Bytes comparable(Bytes table) {
  static const uint8_t kRegion[] = {0x5B, 0x80, 'L', 'G', 'D', 'N'};
  table[9] = 0;
  for (size_t p = 0; p + sizeof kRegion + 6 <= table.size(); p++) {
    if (std::memcmp(&table[p], kRegion, sizeof kRegion) == 0) {
      std::memset(&table[p + 8], 0, 4);
    }
  }
  return table;
}

// A table of the platform's own, installed before the driver runs, as
// firmware installs its FACP and DSDT: the driver's key is then not the
// first one handed out, and the platform's table must survive the unload.
Bytes platformTable() {
  Bytes table(36, 0);
  std::memcpy(table.data(), "PLAT", 4);
  table[4] = 36;
  std::memcpy(table.data() + 16, "PLATFORM", 8);
  return table;
}

size_t driverPool(BootRun &run) {
  size_t count = 0;
  for (const auto &[address, a] : run.platform().memory().live()) {
    count += a.owner == run.boot.driver().id && !a.pages && a.type == EfiBootServicesData;
  }
  return count;
}

// The calls and tables of the driver (the platform's own left out).
std::vector<sim::AcpiTableInstallCall> driverInstalls(BootRun &run) {
  std::vector<sim::AcpiTableInstallCall> calls;
  for (const auto &call : run.platform().acpiTable().installCalls()) {
    if (call.caller == run.boot.driver().id) calls.push_back(call);
  }
  return calls;
}
const sim::AcpiTableEntry *driverTable(BootRun &run) {
  for (const auto &entry : run.platform().acpiTable().tables()) {
    if (entry.installer == run.boot.driver().id) return &entry;
  }
  return nullptr;
}

sim::BootPlan setupPlan(AcpiProtocols offered) {
  sim::BootPlan plan = test::setupPlan();
  plan.board.acpiProtocols = offered;
  // The section holds padding after the table: its Length, not the
  // section's size, is the table's size.
  Bytes section = sim::sampleSsdt();
  section.resize(section.size() + 8, 0xAA);
  plan.board.ownVolume = {sim::ssdtFile({section})};
  plan.readyToBoot = false;
  return plan;
}

// What the support protocol is given on the same board.
const Bytes &supportReference() {
  static const Bytes reference = [] {
    sim::BootPlan plan = setupPlan(AcpiProtocols::Support);
    plan.readyToBoot = true;
    BootRun run(plan);
    return run.platform().acpiSupport().setCalls().at(0).bytes;
  }();
  return reference;
}

enum class Via { Support, Table, Nothing };

struct OfferCase {
  const char *name;
  AcpiProtocols offered;
  EFI_STATUS installAnswer;  // what InstallAcpiTable answers the driver
  Via via;
};

void PrintTo(const OfferCase &c, std::ostream *out) { *out << c.name; }

class AcpiOffer : public testing::TestWithParam<OfferCase> {};

TEST_P(AcpiOffer, PublishesThroughTheRightProtocolAndUnloadTakesBackOnlyItsOwn) {
  const OfferCase &c = GetParam();
  sim::BootPlan plan = setupPlan(c.offered);
  UINTN platformKey = 0;
  plan.beforeEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    if (!sim::offersAcpiTable(c.offered)) return;
    EFI_ACPI_TABLE_PROTOCOL *protocol = platform.acpiTable().protocol();
    Bytes own = platformTable();
    ASSERT_EQ(protocol->InstallAcpiTable(protocol, own.data(), own.size(), &platformKey), EFI_SUCCESS);
    platform.acpiTable().refuseInstall(c.installAnswer);
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const sim::AcpiSupport &support = run.platform().acpiSupport();
  const sim::AcpiTableService &tables = run.platform().acpiTable();
  size_t poolBefore = driverPool(run);
  run.boot.signalReadyToBoot();
  EXPECT_EQ(driverPool(run), poolBefore) << "the driver's copy of the table was not freed";
  run.boot.signalReadyToBoot();  // the handler runs once

  const bool supportUsed = c.via == Via::Support;
  EXPECT_EQ(support.setCalls().size(), supportUsed ? 1u : 0u);
  EXPECT_EQ(support.publications().size(), supportUsed ? 1u : 0u);
  std::vector<sim::AcpiTableInstallCall> installs = driverInstalls(run);
  const bool tableTried = c.offered == AcpiProtocols::Table;
  ASSERT_EQ(installs.size(), tableTried ? 1u : 0u) << "InstallAcpiTable is used only without the support protocol";
  if (tableTried) {
    const sim::AcpiTableInstallCall &install = installs[0];
    EXPECT_EQ(install.status, c.installAnswer);
    EXPECT_EQ(install.size, sim::sampleSsdt().size()) << "the size is the table's Length, not the section's";
    EXPECT_EQ(comparable(install.bytes), comparable(supportReference()))
        << "the table protocol gets other bytes than the support protocol would";
  }
  const sim::AcpiTableEntry *installed = driverTable(run);
  ASSERT_EQ(installed != nullptr, c.via == Via::Table);
  if (installed != nullptr) {
    const Bytes &copy = installed->bytes;
    ASSERT_GE(copy.size(), 36u);
    EXPECT_EQ(le32At(copy, 4), copy.size());
    EXPECT_EQ(byteSum(copy), 0) << "the protocol's copy is not checksummed";
    EXPECT_EQ(std::string(copy.begin() + 16, copy.begin() + 24), std::string("SIOACPI\0", 8));
    auto address = sim::lgdnRegionAddress(copy);
    ASSERT_TRUE(address);
    const sim::Allocation *buffer = run.platform().memory().find(reinterpret_cast<void *>(uintptr_t{*address}));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->type, EfiACPIMemoryNVS);
    const auto *records = reinterpret_cast<const uint8_t *>(uintptr_t{*address});
    // UART 0 enabled at 0x3E8, UART 1 off on LDN 1, the watchdog on LDN 8.
    EXPECT_EQ(Bytes(records, records + 16),
              Bytes({0x01, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0}));
  }

  ASSERT_EQ(run.platform().requestUnload(run.boot.driver()), EFI_SUCCESS);
  std::vector<sim::AcpiTableUninstallCall> uninstalls;
  for (const auto &call : tables.uninstallCalls()) {
    if (call.caller == run.boot.driver().id) uninstalls.push_back(call);
  }
  if (c.via == Via::Table) {
    ASSERT_EQ(uninstalls.size(), 1u);
    EXPECT_EQ(uninstalls[0].key, installs[0].key);
    EXPECT_EQ(uninstalls[0].status, EFI_SUCCESS);
  } else {
    EXPECT_TRUE(uninstalls.empty()) << "nothing was installed through the table protocol";
  }
  EXPECT_EQ(driverTable(run), nullptr);
  EXPECT_EQ(support.tables().size(), supportUsed ? 1u : 0u) << "the support protocol's table stays";
  if (sim::offersAcpiTable(c.offered)) {
    ASSERT_EQ(tables.tables().size(), 1u);
    EXPECT_EQ(tables.tables()[0].key, platformKey) << "the platform's own table was removed";
  }
  EXPECT_TRUE(run.platform().faults().empty()) << run.platform().faults().front().what;
}

INSTANTIATE_TEST_SUITE_P(Table, AcpiOffer,
                         testing::Values(OfferCase{"SupportOnly", AcpiProtocols::Support, EFI_SUCCESS, Via::Support},
                                         OfferCase{"TableOnly", AcpiProtocols::Table, EFI_SUCCESS, Via::Table},
                                         OfferCase{"Both", AcpiProtocols::Both, EFI_SUCCESS, Via::Support},
                                         OfferCase{"None", AcpiProtocols::None, EFI_SUCCESS, Via::Nothing},
                                         OfferCase{"TableRefusesInstall", AcpiProtocols::Table, EFI_OUT_OF_RESOURCES,
                                                   Via::Nothing}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The emulated ACPI table protocol on its own ------------------------------------------

struct InstallCase {
  const char *name;
  size_t size;      // the size passed
  uint32_t length;  // the header's Length
  bool nullKey;
  EFI_STATUS expected;
};

void PrintTo(const InstallCase &c, std::ostream *out) { *out << c.name; }

class AcpiTableInstall : public testing::TestWithParam<InstallCase> {};

// The service is the oracle of the driver's tests: it must take only a
// whole table whose Length is the size given, and checksum its own copy.
TEST_P(AcpiTableInstall, TakesOnlyWholeTablesAndChecksumsItsCopy) {
  const InstallCase &c = GetParam();
  sim::BoardConfig board;
  board.acpiProtocols = AcpiProtocols::Table;
  sim::NvStore nv;
  sim::Platform platform(board, &nv);
  EFI_ACPI_TABLE_PROTOCOL *protocol = platform.acpiTable().protocol();
  Bytes table(64, 0x11);
  std::memcpy(table.data() + 4, &c.length, 4);
  table[9] = 0x5A;
  const Bytes passed = table;
  UINTN key = 0;
  EXPECT_EQ(protocol->InstallAcpiTable(protocol, table.data(), c.size, c.nullKey ? nullptr : &key), c.expected);
  EXPECT_EQ(table, passed) << "the caller's buffer was written";
  if (EFI_ERROR(c.expected)) {
    EXPECT_TRUE(platform.acpiTable().tables().empty());
    return;
  }
  ASSERT_EQ(platform.acpiTable().tables().size(), 1u);
  const Bytes &copy = platform.acpiTable().tables()[0].bytes;
  EXPECT_EQ(copy.size(), c.size);
  EXPECT_EQ(byteSum(copy), 0);
  EXPECT_EQ(comparable(copy), comparable(Bytes(passed.begin(), passed.begin() + c.size)));
  UINTN second = 0;
  ASSERT_EQ(protocol->InstallAcpiTable(protocol, table.data(), c.size, &second), EFI_SUCCESS);
  EXPECT_NE(second, key) << "two tables share a key";
  EXPECT_EQ(protocol->UninstallAcpiTable(protocol, key), EFI_SUCCESS);
  EXPECT_EQ(protocol->UninstallAcpiTable(protocol, key), EFI_NOT_FOUND);
  ASSERT_EQ(platform.acpiTable().tables().size(), 1u);
  EXPECT_EQ(platform.acpiTable().tables()[0].key, second);
}

INSTANTIATE_TEST_SUITE_P(Table, AcpiTableInstall,
                         testing::Values(InstallCase{"WholeTable", 64, 64, false, EFI_SUCCESS},
                                         InstallCase{"HeaderOnly", 36, 36, false, EFI_SUCCESS},
                                         InstallCase{"SizeBelowLength", 40, 64, false, EFI_INVALID_PARAMETER},
                                         InstallCase{"SizeAboveLength", 64, 40, false, EFI_INVALID_PARAMETER},
                                         InstallCase{"ShorterThanHeader", 35, 35, false, EFI_INVALID_PARAMETER},
                                         InstallCase{"NoKey", 64, 64, true, EFI_INVALID_PARAMETER}),
                         [](const auto &info) { return std::string(info.param.name); });

// A pool buffer must hold the whole size given.
TEST(AcpiTableService, RefusesATableRunningPastItsPoolBuffer) {
  sim::BoardConfig board;
  board.acpiProtocols = AcpiProtocols::Table;
  sim::NvStore nv;
  sim::Platform platform(board, &nv);
  void *buffer = nullptr;
  ASSERT_EQ(platform.memory().allocatePool(EfiBootServicesData, 40, 0, &buffer), EFI_SUCCESS);
  const uint32_t length = 48;
  std::memcpy(static_cast<uint8_t *>(buffer) + 4, &length, 4);
  EFI_ACPI_TABLE_PROTOCOL *protocol = platform.acpiTable().protocol();
  UINTN key = 0;
  EXPECT_EQ(protocol->InstallAcpiTable(protocol, buffer, length, &key), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(platform.acpiTable().tables().empty());
}

// ---- marlowbeck-sim --acpi -------------------------------------------------------------------

struct ToolCase {
  const char *arguments;
  const char *via;  // nullptr: nothing published
  size_t tables;
  bool tableCalls;  // the table protocol's calls are reported
  const char *textLine;
};

void PrintTo(const ToolCase &c, std::ostream *out) { *out << c.arguments; }

class ToolAcpiOffer : public testing::TestWithParam<ToolCase> {};

nlohmann::json toolReport(const std::string &arguments) {
  int code = 0;
  std::string output = test::runCommand(test::toolCommand("--json " + arguments), &code);
  EXPECT_EQ(code, 0) << output;
  return nlohmann::json::parse(output);
}

// The tool's default board names COM1, so its table is compared with the
// one the tool's default platform publishes through the support protocol.
TEST_P(ToolAcpiOffer, ReportsWhichProtocolPublished) {
  const ToolCase &c = GetParam();
  static const nlohmann::json reference = toolReport("--setup");
  nlohmann::json report = toolReport(c.arguments);
  EXPECT_EQ(report["published_via"], c.via ? nlohmann::json(c.via) : nlohmann::json(nullptr));
  ASSERT_EQ(report["published_tables_hex"].size(), c.tables);
  EXPECT_EQ(report.contains("acpi_table_calls"), c.tableCalls);
  if (c.tables == 1) {
    Bytes table, expected;
    ASSERT_TRUE(sim::parseHexBytes(report["published_tables_hex"][0].get<std::string>(), &table));
    ASSERT_TRUE(sim::parseHexBytes(reference["published_tables_hex"][0].get<std::string>(), &expected));
    EXPECT_EQ(comparable(table), comparable(expected));
    EXPECT_EQ(report["lgdn_hex"], "0103E800000000010000000800000000");
  }
  int code = 0;
  std::string text = test::runCommand(test::toolCommand(c.arguments), &code);
  EXPECT_NE(text.find(c.textLine), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolAcpiOffer,
    testing::Values(ToolCase{"--setup", "acpi_support", 1, false, "passed to SetAcpiTable (1), published 1 time(s)"},
                    ToolCase{"--setup --acpi table", "acpi_table", 1, true,
                             "ACPI protocols offered: table; published through: the ACPI table protocol"},
                    ToolCase{"--setup --acpi both", "acpi_support", 1, true,
                             "ACPI protocols offered: both; published through: the ACPI support protocol"},
                    ToolCase{"--setup --acpi none", nullptr, 0, false,
                             "ACPI protocols offered: none; published through: nothing"},
                    ToolCase{"--setup --acpi table --no-ready-to-boot", nullptr, 0, true,
                             "ACPI protocols offered: table; published through: nothing"}));

TEST(ToolAcpiOffer, RefusesAnUnknownOffer) {
  int code = 0;
  std::string output = test::runCommand(test::toolCommand("--acpi framework 2>&1"), &code);
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("--acpi needs support, table, both or none"), std::string::npos) << output;
}

}  // namespace
