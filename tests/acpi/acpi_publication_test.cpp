// SPDX-License-Identifier: BSD-2-Clause-Patent
// Ready-to-boot publication over emulated boots of the host images: which
// table reaches the ACPI support protocol, what the patch made of it, what
// the handler leaves behind, and the published sample checked through its
// disassembly by iasl.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "sim/firmware/event_queue.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/report/acpi_report.h"
#include "sim/services/acpi_support.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using Bytes = std::vector<uint8_t>;
using test::BootRun;

constexpr EFI_ACPI_TABLE_VERSION kVersions = 0x0E;

Bytes withOemTableId(Bytes table, const char (&id)[9]) {
  std::memcpy(table.data() + 16, id, 8);
  return table;
}
Bytes withOemRevision(Bytes table, uint32_t revision) {
  std::memcpy(table.data() + 24, &revision, 4);
  return table;
}
uint32_t oemRevision(const Bytes &table) {
  uint32_t revision;
  std::memcpy(&revision, table.data() + 24, 4);
  return revision;
}

sim::BootPlan planWith(const std::vector<Bytes> &ownSections) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.ownVolume = {sim::ssdtFile(ownSections)};
  return plan;
}

const sim::AcpiSupport &acpi(BootRun &run) { return run.platform().acpiSupport(); }

// What the driver image holds of one kind of memory.
size_t driverHolds(BootRun &run, bool pages, EFI_MEMORY_TYPE type) {
  size_t count = 0;
  for (const auto &[address, a] : run.platform().memory().live()) {
    count += a.owner == run.boot.driver().id && a.pages == pages && a.type == type;
  }
  return count;
}

// A boot whose ready-to-boot signal comes after the driver's holdings are
// counted, so that what the handler leaves can be told apart.
struct SignalledRun {
  explicit SignalledRun(sim::BootPlan plan) : run((plan.readyToBoot = false, plan)) {
    pagesBefore = driverHolds(run, true, EfiACPIMemoryNVS);
    poolBefore = driverHolds(run, false, EfiBootServicesData);
    run.boot.signalReadyToBoot();
  }
  size_t newDeviceBuffers() { return driverHolds(run, true, EfiACPIMemoryNVS) - pagesBefore; }
  size_t newPool() { return driverHolds(run, false, EfiBootServicesData) - poolBefore; }
  BootRun run;
  size_t pagesBefore, poolBefore;
};

const sim::EventObject *readyToBootEvent(BootRun &run) {
  for (const auto &event : run.platform().events()) {
    if (event->owner == run.boot.driver().id && event->hasGroup &&
        sim::sameGuid(event->group, gEfiEventGroupReadyToBootGuid)) {
      return event.get();
    }
  }
  return nullptr;
}

TEST(ReadyToBoot, PublishesThePatchedSampleOnceAndFreesItsSections) {
  SignalledRun signalled(planWith({sim::sampleSsdt()}));
  BootRun &run = signalled.run;
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const sim::EventObject *event = readyToBootEvent(run);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->tpl, TPL_NOTIFY);
  ASSERT_EQ(acpi(run).setCalls().size(), 1u);
  const sim::AcpiSetCall &call = acpi(run).setCalls()[0];
  EXPECT_TRUE(call.checksum);
  EXPECT_EQ(call.version, kVersions);
  EXPECT_EQ(call.handleIn, 0u) << "added as a new table";
  EXPECT_EQ(acpi(run).publications(), std::vector<EFI_ACPI_TABLE_VERSION>{kVersions});
  EXPECT_NE(call.bytes, sim::sampleSsdt()) << "the table was not patched";
  EXPECT_EQ(signalled.newPool(), 0u) << "a section buffer was not freed";
  EXPECT_EQ(signalled.newDeviceBuffers(), 1u) << "the one device buffer stays for the OS";
  EXPECT_TRUE(event->closed);

  run.boot.signalReadyToBoot();
  EXPECT_EQ(event->notifications, 1u) << "a closed event does not run again";
  EXPECT_EQ(acpi(run).setCalls().size(), 1u);
  EXPECT_EQ(acpi(run).publications().size(), 1u);
  EXPECT_TRUE(run.platform().faults().empty()) << run.platform().faults().front().what;
}

// Sections 0, 1 and 2: the driver's table, another table, the driver's
// table again. Both of the driver's are patched (one device buffer each);
// only the last is installed and published.
TEST(ReadyToBoot, LastMatchingSectionIsPublished) {
  Bytes sample = sim::sampleSsdt();
  SignalledRun signalled(
      planWith({withOemRevision(sample, 10), withOemTableId(withOemRevision(sample, 11), "OTHERID\0"),
                withOemRevision(sample, 12)}));
  BootRun &run = signalled.run;
  ASSERT_EQ(acpi(run).setCalls().size(), 1u);
  EXPECT_EQ(oemRevision(acpi(run).setCalls()[0].bytes), 12u);
  EXPECT_EQ(signalled.newDeviceBuffers(), 2u);
  EXPECT_EQ(signalled.newPool(), 0u);
  EXPECT_EQ(acpi(run).publications().size(), 1u);
}

struct SelectionCase {
  const char *name;
  std::vector<Bytes> sections;
  int publishedRevision;  // -1: nothing published
};

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, OnlyWholeTablesWithTheDriversIdCount) {
  SignalledRun signalled(planWith(GetParam().sections));
  BootRun &run = signalled.run;
  const sim::EventObject *event = readyToBootEvent(run);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->closed);
  EXPECT_EQ(signalled.newPool(), 0u) << "skipped sections are freed";
  if (GetParam().publishedRevision < 0) {
    EXPECT_TRUE(acpi(run).setCalls().empty());
    EXPECT_TRUE(acpi(run).publications().empty());
    return;
  }
  ASSERT_EQ(acpi(run).setCalls().size(), 1u);
  EXPECT_EQ(oemRevision(acpi(run).setCalls()[0].bytes), static_cast<uint32_t>(GetParam().publishedRevision));
}

std::vector<SelectionCase> SelectionCases() {
  Bytes sample = sim::sampleSsdt();
  Bytes tooLong = withOemRevision(sample, 2);
  tooLong.resize(tooLong.size() - 1);  // Length now exceeds the section
  Bytes shortSection(sample.begin(), sample.begin() + 35);
  Bytes lengthBelowHeader = withOemRevision(sample, 3);
  uint32_t small = 20;
  std::memcpy(lengthBelowHeader.data() + 4, &small, 4);
  return {
      {"TrailingSpaceDoesNotMatch", {withOemTableId(sample, "SIOACPI ")}, -1},
      {"NoSection", {}, -1},
      {"IncompleteSectionsAreSkipped", {withOemRevision(sample, 1), tooLong, shortSection, lengthBelowHeader}, 1},
  };
}

INSTANTIATE_TEST_SUITE_P(Sections, Selection, testing::ValuesIn(SelectionCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadyToBoot, WithoutAcpiSupportNothingIsReadAndTheEventCloses) {
  sim::BootPlan plan = planWith({sim::sampleSsdt()});
  plan.board.omittedProtocols.insert(gEfiAcpiSupportProtocolGuid);
  SignalledRun signalled(plan);
  BootRun &run = signalled.run;
  ASSERT_NE(readyToBootEvent(run), nullptr);
  EXPECT_TRUE(readyToBootEvent(run)->closed);
  EXPECT_TRUE(run.platform().firmwareVolume(0).reads().empty());
  EXPECT_EQ(signalled.newDeviceBuffers(), 0u);
}

class FirmwareRevision : public testing::TestWithParam<std::pair<uint32_t, bool>> {};

// The event needs UEFI 2.0: below it initialization still succeeds and the
// SSDT is never published.
TEST_P(FirmwareRevision, ReadyToBootEventFromUefi20) {
  auto [revision, published] = GetParam();
  sim::BootPlan plan = planWith({sim::sampleSsdt()});
  plan.board.systemTableRevision = revision;
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(readyToBootEvent(run) != nullptr, published);
  EXPECT_EQ(acpi(run).setCalls().size(), published ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareRevision,
                         testing::Values(std::make_pair(0x0001000Au, false), std::make_pair(0x0001FFFFu, false),
                                         std::make_pair(0x00020000u, true), std::make_pair(0x00020046u, true)),
                         [](const auto &info) {
                           char name[24];
                           std::snprintf(name, sizeof name, "Revision%08X", info.param.first);
                           return std::string(name);
                         });

TEST(ReadyToBoot, WithPatchingOffTheTableIsPublishedUnchanged) {
  sim::BootPlan plan = planWith({sim::sampleSsdt()});
  plan.imagePath = MARLOWBECK_HOST_NO_ACPI_PATCH_IMAGE;
  SignalledRun signalled(plan);
  BootRun &run = signalled.run;
  ASSERT_EQ(acpi(run).setCalls().size(), 1u);
  EXPECT_EQ(acpi(run).setCalls()[0].bytes, sim::sampleSsdt());
  EXPECT_EQ(signalled.newDeviceBuffers(), 0u);
}

// Without a device buffer the region keeps its placeholder; the rest of the
// table is patched and still published.
TEST(ReadyToBoot, FailedDeviceBufferLeavesTheRegionAndPublishes) {
  sim::BootPlan plan = planWith({sim::sampleSsdt()});
  plan.readyToBoot = false;
  BootRun run(plan);
  run.platform().memory().faults().failIf = [](const sim::Allocation &a) { return a.type == EfiACPIMemoryNVS; };
  run.boot.signalReadyToBoot();
  ASSERT_EQ(acpi(run).setCalls().size(), 1u);
  const Bytes &table = acpi(run).setCalls()[0].bytes;
  EXPECT_EQ(sim::lgdnRegionAddress(table), sim::lgdnRegionAddress(sim::sampleSsdt()));
  EXPECT_NE(std::search(table.begin(), table.end(), std::begin("SIO0"), std::end("SIO0") - 1), table.end());
}

// ---- The published sample, disassembled --------------------------------------------

Bytes dosName(const std::string &name) {
  Bytes record{0x03, 0x0D, 0x01};
  record.insert(record.end(), name.begin(), name.end());
  return record;
}

// Com1 and Lpt1 named, Com2 hidden, Com3 with a block but no name record.
Bytes NamingBoard() {
  Bytes board;
  auto add = [&](const Bytes &bytes) { board.insert(board.end(), bytes.begin(), bytes.end()); };
  add({0x00, 0x04, 0x01, 0x00});
  add(dosName("SERIAL-A  "));
  add({0x00, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x00});
  add(Bytes(10, 0));
  add({0x00, 0x04, 0x01, 0x02, 0x02, 0x04, 0x00, 0x00});
  add({0x00, 0x04, 0x03, 0x00});
  add(dosName("PRINTER-1 "));
  add({0xFF});
  return board;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A Com2 tag in the OEM ID with Com2 hidden: its 'X' would land in the
// Length field, and the protocol would read 22 KB past the section.
TEST(ReadyToBoot, PublishedTableClaimsNoMoreThanWasRead) {
  Bytes section = sim::sampleSsdt();
  std::memcpy(section.data() + 10, "Com2  ", 6);
  sim::BootPlan plan = planWith({section});
  plan.board.boardTable = NamingBoard();
  BootRun run(plan);
  ASSERT_EQ(acpi(run).setCalls().size(), 1u);
  const Bytes &passed = acpi(run).setCalls()[0].bytes;
  uint32_t length = 0;
  std::memcpy(&length, passed.data() + 4, 4);
  EXPECT_LE(length, section.size());
  EXPECT_EQ(Bytes(passed.begin(), passed.begin() + 36), Bytes(section.begin(), section.begin() + 36));
}

class PublishedSample : public testing::TestWithParam<uint16_t> {};

TEST_P(PublishedSample, DisassemblyShowsThePatchedValues) {
  uint16_t port = GetParam();
  sim::BootPlan plan = planWith({sim::sampleSsdt()});
  plan.board.boardTable = NamingBoard();
  plan.board.chipPort = port;
  BootRun run(plan);
  ASSERT_EQ(acpi(run).tables().size(), 1u);
  const Bytes &table = acpi(run).tables()[0].bytes;
  uint8_t sum = 0;
  for (uint8_t byte : table) sum = static_cast<uint8_t>(sum + byte);
  EXPECT_EQ(sum, 0) << "the protocol's copy is not checksummed";

  auto disassembly = sim::disassembleTable(table);
  ASSERT_TRUE(disassembly) << "iasl is a required build tool";
  EXPECT_EQ(disassembly->exitStatus, 0) << disassembly->log;
  EXPECT_FALSE(contains(disassembly->log, "Incorrect checksum")) << disassembly->log;
  const std::string &dsl = disassembly->source;
  EXPECT_TRUE(contains(dsl, "Name (_DDN, \"SERIAL-A  \")"));
  EXPECT_TRUE(contains(dsl, "Name (XDDN, \"Com2 (SIO)\")"));
  EXPECT_TRUE(contains(dsl, "Name (_DDN, \"Com3 (SIO)\")"));
  EXPECT_TRUE(contains(dsl, "Name (_DDN, \"PRINTER-1 \")"));
  EXPECT_TRUE(contains(dsl, "Name (_DDN, \"Lpt2 (SIO)\")"));
  EXPECT_TRUE(contains(dsl, "Device (SIO0)"));
  EXPECT_TRUE(contains(dsl, "\"021600\""));
  char sidp[32];
  std::snprintf(sidp, sizeof sidp, "Name (SIDP, 0x%02X)", port & 0xFF);
  EXPECT_TRUE(contains(dsl, sidp)) << sidp;

  std::smatch region;
  ASSERT_TRUE(std::regex_search(dsl, region,
                                std::regex(R"(OperationRegion \(LGDN, SystemMemory, (0x[0-9A-F]+), (0x[0-9A-F]+)\))")))
      << dsl;
  uint64_t address = std::stoull(region[1].str(), nullptr, 16);
  EXPECT_EQ(std::stoull(region[2].str(), nullptr, 16), 0x10u);
  const sim::Allocation *buffer = run.platform().memory().find(reinterpret_cast<void *>(address));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->address, address);
  EXPECT_EQ(buffer->type, EfiACPIMemoryNVS);
  const auto *bytes = reinterpret_cast<const uint8_t *>(address);
  EXPECT_EQ(Bytes(bytes, bytes + 16),
            Bytes({0x01, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(Ports, PublishedSample, testing::Values(0x4E, 0x2E));

// The checksum check above can fail: iasl reports a wrong checksum in its
// log while it still exits with 0.
TEST(PublishedSampleHarness, WrongChecksumIsReported) {
  Bytes table = sim::sampleSsdt();
  table[9] ^= 0xFF;
  auto disassembly = sim::disassembleTable(table);
  ASSERT_TRUE(disassembly);
  EXPECT_TRUE(contains(disassembly->log, "Incorrect checksum"));
}

// ---- marlowbeck-sim ------------------------------------------------------------------

std::string runTool(const std::string &arguments) {
  int code = 0;
  std::string output = test::runCommand(test::toolCommand("--json " + arguments) + " 2>&1", &code);
  EXPECT_EQ(code, 0) << output;
  return output;
}

TEST(ToolAcpi, ReportsWhatTheDriverPassedAndTheDeviceBuffer) {
  nlohmann::json report = nlohmann::json::parse(runTool(""));
  ASSERT_EQ(report["published_tables_hex"].size(), 1u);
  EXPECT_EQ(report["published_count"], 1);
  EXPECT_EQ(report["lgdn_hex"], "0103E800000000010000000800000000");
  EXPECT_TRUE(report["published_table_disassembly"].get<std::string>().find("Device (SIO0)") != std::string::npos);

  report = nlohmann::json::parse(runTool("--no-ready-to-boot"));
  EXPECT_TRUE(report["published_tables_hex"].empty());
  EXPECT_EQ(report["published_count"], 0);
  EXPECT_TRUE(report["lgdn_hex"].is_null());

  // Instance 0 is a foreign table in the own volume; instance 1 only the
  // other volume holds, and it is the driver's.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("marlowbeck-ssdt-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char *name, const Bytes &bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return (dir / name).string();
  };
  std::string own = write("own.aml", withOemTableId(sim::sampleSsdt(), "OTHERID\0"));
  std::string unused = write("unused.aml", withOemRevision(sim::sampleSsdt(), 6));
  std::string other = write("other.aml", withOemRevision(sim::sampleSsdt(), 7));
  report = nlohmann::json::parse(runTool("--ssdt " + own + " --ssdt-other " + unused + " --ssdt-other " + other));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(report["published_tables_hex"].size(), 1u);
  EXPECT_EQ(report["published_tables_hex"][0].get<std::string>().substr(48, 8), "07000000") << "OEM revision 7";
}

}  // namespace
