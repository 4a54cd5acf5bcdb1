// SPDX-License-Identifier: BSD-2-Clause-Patent
// The standard Super I/O record in board files and marlowbeck-sim's run of
// the standard serial stack, and the emulator's reader of resource lists.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/formats/acpi_resources.h"
#include "sim/inputs/board_file.h"
#include "support/sim_test_support.h"

namespace {

std::optional<std::vector<uint8_t>> fromJson(const char *text, std::string *error) {
  return sim::boardTableFromJson(nlohmann::json::parse(text), error);
}

// Kind 0x10, length 6, the publish flag, then bus, device and function.
TEST(StandardSioBoardFile, RecordBytesAndTheBridgeItNames) {
  std::string error;
  auto bytes = fromJson(R"({"devices": [{"type": "uart", "instance": 0, "records": [
      {"com_mode": {"selectable": 1, "default": "rs232"}}, {"standard_sio": {"bridge": [0, 31, 0]}}]}]})",
                        &error);
  ASSERT_TRUE(bytes.has_value()) << error;
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0x10, 0x06, 0x01, 0x00, 0x1F,
                                          0x00, 0xFF}));
  EXPECT_EQ(sim::standardSioBridge(*bytes), (sim::PciLocation{0x00, 0x1F, 0x00}));

  auto unpublished = fromJson(
      R"({"devices": [{"type": "uart", "records": [{"standard_sio": {"bridge": [2, 3, 4], "publish": 0}}]}]})", &error);
  ASSERT_TRUE(unpublished.has_value()) << error;
  EXPECT_EQ(*unpublished, (std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x10, 0x06, 0x00, 0x02, 0x03, 0x04, 0xFF}));
  EXPECT_FALSE(sim::standardSioBridge(*unpublished).has_value());
  EXPECT_FALSE(sim::standardSioBridge({0x00, 0x04, 0x01, 0x00, 0x10, 0x06, 0x01, 0x00, 0x1F}).has_value())
      << "a record cut short by the end of the table";
}

class StandardSioBoardFileErrors : public testing::TestWithParam<const char *> {};

TEST_P(StandardSioBoardFileErrors, AreRefusedWithAMessage) {
  std::string error;
  EXPECT_FALSE(fromJson(GetParam(), &error).has_value());
  EXPECT_NE(error.find("standard_sio"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardSioBoardFileErrors,
    testing::Values(
        R"({"devices": [{"type": 1, "records": [{"standard_sio": {}}]}]})",
        R"({"devices": [{"type": 1, "records": [{"standard_sio": {"bridge": [0, 31]}}]}]})",
        R"({"devices": [{"type": 1, "records": [{"standard_sio": {"bridge": [0, 32, 0]}}]}]})",
        R"({"devices": [{"type": 1, "records": [{"standard_sio": {"bridge": [0, 31, 8]}}]}]})",
        R"({"devices": [{"type": 1, "records": [{"standard_sio": {"bridge": [256, 31, 0]}}]}]})",
        R"({"devices": [{"type": 1, "records": [{"standard_sio": {"bridge": [0, 31, 0], "publish": "yes"}}]}]})"));

std::string writeFile(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + name + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

nlohmann::json tool(const std::string &arguments) {
  std::string output = test::runCommand(test::toolCommand("--json " + arguments) + " 2>/dev/null");
  return nlohmann::json::parse(output, nullptr, false);
}

// A board file with the record: the child, its resources, the standard
// serial driver bound to it, and the text written through it on the UART
// at 0x3E8.
TEST(StandardSioTool, WritesALineThroughTheStandardStack) {
  std::string board = writeFile("sio-board", R"({"devices": [{"type": "uart", "instance": 0, "records": [
      {"standard_sio": {"bridge": [0, 31, 0]}}]}]})");
  nlohmann::json report = tool("--board " + board + " --serial-io-write 'Hello, serial I/O'");
  std::remove(board.c_str());
  ASSERT_FALSE(report.is_discarded());
  ASSERT_EQ(report["standard_sio_children"].size(), 1u);
  const nlohmann::json &child = report["standard_sio_children"][0];
  EXPECT_EQ(child["device_path_hex"], "02010C00D041030A0000000001010600001F02010C00D0410105110000007FFF0400");
  EXPECT_EQ(child["resources_hex"], "4701E803E8030108221000792E");
  EXPECT_EQ(child["possible_resources_hex"].get<std::string>().substr(0, 24), "304701F803F8030108220800");
  EXPECT_EQ(child["serial_io"], true);
  EXPECT_EQ(report["uart_output"], nlohmann::json({{"0x03E8", "Hello, serial I/O"}}));
  EXPECT_TRUE(report["platform_faults"].empty());
}

// The firmware image itself makes the same child and drives the same UART.
TEST(StandardSioTool, FirmwareImageMakesTheSameChild) {
  std::string board = writeFile("sio-pe-board", R"({"devices": [{"type": "uart", "instance": 0, "records": [
      {"standard_sio": {"bridge": [0, 31, 0]}}]}]})");
  nlohmann::json host = tool("--board " + board + " --serial-io-write 'from the image'");
  nlohmann::json pe = tool("--pe " MARLOWBECK_EFI_IMAGE " --board " + board + " --serial-io-write 'from the image'");
  std::remove(board.c_str());
  ASSERT_FALSE(pe.is_discarded());
  EXPECT_EQ(pe["standard_sio_children"], host["standard_sio_children"]);
  EXPECT_EQ(pe["uart_output"], nlohmann::json({{"0x03E8", "from the image"}}));
  EXPECT_EQ(pe["port_trace"], host["port_trace"]);
  EXPECT_TRUE(pe["platform_faults"].empty());
}

// The default board has no record and no bridge: the report has no part
// for them.
TEST(StandardSioTool, DefaultBoardReportHasNoStandardSioPart) {
  nlohmann::json report = tool("--serial-io-write ignored");
  ASSERT_FALSE(report.is_discarded());
  EXPECT_FALSE(report.contains("standard_sio_children"));
  EXPECT_FALSE(report.contains("uart_output"));
}

// ---- resource lists as the emulator reads them ----------------------------------

TEST(AcpiResourceReader, PlainListDependentFunctionsAndFixedPorts) {
  // I/O port 0x3F8 (8 ports), IRQ 4, end tag with its checksum.
  const uint8_t plain[] = {0x47, 0x01, 0xF8, 0x03, 0xF8, 0x03, 0x01, 0x08, 0x22, 0x10, 0x00, 0x79, 0x00};
  sim::AcpiResourceList list = sim::parseAcpiResources(plain, sizeof(plain));
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.size, sizeof(plain));
  EXPECT_TRUE(list.checksumOk) << "a checksum byte of 0 is taken as correct";
  EXPECT_FALSE(list.dependent);
  ASSERT_EQ(list.sets.size(), 1u);
  EXPECT_EQ(list.sets[0].ports, (std::vector<sim::AcpiIoPort>{{0x3F8, 0x3F8, 1, 8, true}}));
  EXPECT_EQ(list.sets[0].irqs, (std::vector<uint8_t>{4}));

  // A common IRQ 3, then two dependent functions (one with a priority
  // byte): fixed I/O 0x2F8, and I/O 0x3E8; a large item is stepped over.
  const uint8_t dependent[] = {0x22, 0x08, 0x00, 0x30, 0x4B, 0xF8, 0x02, 0x08, 0x31, 0x00, 0x47, 0x01, 0xE8,
                               0x03, 0xE8, 0x03, 0x01, 0x08, 0x38, 0x86, 0x01, 0x00, 0xAA, 0x79, 0x00};
  list = sim::parseAcpiResources(dependent, sizeof(dependent));
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_TRUE(list.dependent);
  ASSERT_EQ(list.sets.size(), 2u);
  EXPECT_EQ(list.sets[0].ports, (std::vector<sim::AcpiIoPort>{{0x2F8, 0x2F8, 1, 8, false}}));
  EXPECT_EQ(list.sets[1].ports, (std::vector<sim::AcpiIoPort>{{0x3E8, 0x3E8, 1, 8, true}}));
  EXPECT_EQ(list.sets[1].irqs, (std::vector<uint8_t>{3}));

  const uint8_t wrongSum[] = {0x22, 0x10, 0x00, 0x79, 0x01};
  list = sim::parseAcpiResources(wrongSum, sizeof(wrongSum));
  ASSERT_TRUE(list.ok);
  EXPECT_FALSE(list.checksumOk);

  // A fixed-location base decodes address bits 0-9 only: 0xFEF8 is 0x2F8.
  const uint8_t fixedHigh[] = {0x4B, 0xF8, 0xFE, 0x08, 0x79, 0x00};
  list = sim::parseAcpiResources(fixedHigh, sizeof(fixedHigh));
  ASSERT_TRUE(list.ok) << list.error;
  ASSERT_EQ(list.sets.size(), 1u);
  EXPECT_EQ(list.sets[0].ports, (std::vector<sim::AcpiIoPort>{{0x2F8, 0x2F8, 1, 8, false}}));
}

class AcpiResourceReaderRefuses : public testing::TestWithParam<std::vector<uint8_t>> {};

TEST_P(AcpiResourceReaderRefuses, WithinTheBytesGiven) {
  sim::AcpiResourceList list = sim::parseAcpiResources(GetParam().data(), GetParam().size());
  EXPECT_FALSE(list.ok);
  EXPECT_FALSE(list.error.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AcpiResourceReaderRefuses,
                         testing::Values(std::vector<uint8_t>{0x22, 0x10, 0x00},                    // no end tag
                                         std::vector<uint8_t>{0x47, 0x01, 0xF8, 0x03, 0x79, 0x00},  // cut short
                                         std::vector<uint8_t>{0x46, 0, 0, 0, 0, 0, 0x79, 0x00},     // I/O length 6
                                         std::vector<uint8_t>{0x30, 0x79, 0x00},                    // open function
                                         std::vector<uint8_t>{0x38, 0x79, 0x00},                    // end, no start
                                         std::vector<uint8_t>{0x86, 0xFF, 0x00, 0x79, 0x00}));      // large item
}  // namespace
