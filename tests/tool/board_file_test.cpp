// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board files for marlowbeck-sim: the JSON description turned into table
// bytes, raw files taken as they stand, and the tool's default board,
// --board, --com-mode and the protocol calls end to end.
#include "sim/inputs/board_file.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/boot/protocol_calls.h"
#include "support/sim_test_support.h"

namespace {

// Checks board descriptions and protocol calls at two levels. The first tests call the parsers in
// process and compare exact bytes; the ToolBoard and ToolCalls tests run the program through
// tool() and read its JSON report. Here a refused description becomes an empty vector, so the
// caller's comparison fails and prints the error text. Files made by writeFile carry the process
// id in their name, which keeps parallel runs apart, and each test removes its own.
std::vector<uint8_t> fromJson(const char *text, std::string *error) {
  auto table = sim::boardTableFromJson(nlohmann::json::parse(text), error);
  return table ? *table : std::vector<uint8_t>{};
}

// The example table of two UART blocks, written as a description.
TEST(BoardFile, JsonDescribesTheExampleTable) {
  std::string error;
  std::vector<uint8_t> bytes = fromJson(R"({"devices": [
      {"type": "uart", "instance": 0, "records": [
        {"com_mode": {"selectable": 1, "default": "rs485"}}, {"dos_name": "COM1"}]},
      {"type": 1, "instance": 1, "records": [{"com_mode": {"selectable": 0, "default": "rs232"}}]}]})",
                                        &error);
  // Each record starts with its kind and a length that counts the whole record. The name record's
  // 0x0D is 13: kind, length, one flag byte and a ten-byte name field, here COM1 and six zeros.
  // 0xFF ends the table.
  std::vector<uint8_t> expected = {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0x03, 0x0D,
                                   0x01, 'C',  'O',  'M',  '1',  0,    0,    0,    0,    0,
                                   0,    0x00, 0x04, 0x01, 0x01, 0x02, 0x04, 0x00, 0x00, 0xFF};
  EXPECT_EQ(bytes, expected) << error;
}

TEST(BoardFile, HiddenNameRawRecordsAndNoEnd) {
  std::string error;
  std::vector<uint8_t> bytes = fromJson(
      R"({"devices": [{"type": "lpt", "records": [{"dos_name": null}, {"raw": [9, 3, 7]}]}], "end": false})", &error);
  // A missing instance becomes 0, and a null name keeps the record's full 13 bytes with the flag
  // and name all zero. The raw bytes are copied unchanged, and "end": false leaves out the closing
  // 0xFF.
  std::vector<uint8_t> expected = {0x00, 0x04, 0x03, 0x00, 0x03, 0x0D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 3, 7};
  EXPECT_EQ(bytes, expected) << error;
}

class BoardFileErrors : public testing::TestWithParam<const char *> {};

TEST_P(BoardFileErrors, AreRefusedWithAMessage) {
  std::string error;
  EXPECT_FALSE(sim::boardTableFromJson(nlohmann::json::parse(GetParam()), &error).has_value());
  EXPECT_FALSE(error.empty());
}

// Each description breaks one rule: no devices, no type, a negative or unknown type, an instance
// above 255, an eleven-character name for the ten-byte field, an unknown mode, an unknown record
// kind, and a raw value that does not fit a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, BoardFileErrors,
    testing::Values(R"({})", R"({"devices": [{"instance": 0}]})", R"({"devices": [{"type": -1}]})",
                    R"({"devices": [{"type": "floppy"}]})", R"({"devices": [{"type": 1, "instance": 256}]})",
                    R"({"devices": [{"type": 1, "records": [{"dos_name": "ELEVENCHARS"}]}]})",
                    R"({"devices": [{"type": 1, "records": [{"com_mode": {"default": "rs422"}}]}]})",
                    R"({"devices": [{"type": 1, "records": [{"wdt": 1}]}]})",
                    R"({"devices": [{"type": 1, "records": [{"raw": [300]}]}]})"));

std::string writeFile(const std::string &name, const std::string &bytes) {
  std::string path = testing::TempDir() + name + std::to_string(getpid());
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(BoardFile, RawFilesAreTakenAsTheyStand) {
  // The explicit length is needed because the data starts with a null byte, at which a plain C
  // string would end.
  std::string raw("\x00\x04\x01\x00\x02\x04\x01\x01\xFF", 9);
  std::string path = writeFile("raw-board", raw);
  std::string error;
  auto table = sim::loadBoardFile(path, &error);
  ASSERT_TRUE(table.has_value()) << error;
  EXPECT_EQ(std::string(table->begin(), table->end()), raw);
  std::remove(path.c_str());

  // Leading blanks before the brace still mark the file as JSON, so broken content is reported and
  // not taken as raw table bytes.
  path = writeFile("bad-board", "  {\"devices\": ");
  EXPECT_FALSE(sim::loadBoardFile(path, &error).has_value());
  EXPECT_NE(error.find("not valid JSON"), std::string::npos);
  std::remove(path.c_str());
  // The file has just been removed, so this covers a path that cannot be opened.
  EXPECT_FALSE(sim::loadBoardFile(path, &error).has_value());
}

// A UTF-8 byte-order mark before the description, as some editors write
// it, still makes a JSON board file.
TEST(BoardFile, ByteOrderMarkBeforeJson) {
  std::string path = writeFile("bom-board", "\xEF\xBB\xBF {\"devices\": [{\"type\": \"uart\"}]}");
  std::string error;
  auto table = sim::loadBoardFile(path, &error);
  // Removed before the assertion, which would otherwise return early and leave the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(table.has_value()) << error;
  EXPECT_EQ(*table, (std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0xFF}));
}

TEST(ProtocolCallParse, OperationsAndArguments) {
  sim::ProtocolCall call;
  // The parser returns an empty optional on success and a value on refusal, hence ASSERT_FALSE for
  // a good call.
  ASSERT_FALSE(sim::parseProtocolCall(sim::DeviceProtocol::Serial, "set-resources=0x2F8,3", &call));
  EXPECT_EQ(call.operation, "set-resources");
  EXPECT_EQ(call.args, (std::vector<uint64_t>{0x2F8, 3}));
  ASSERT_FALSE(sim::parseProtocolCall(sim::DeviceProtocol::Watchdog, "write-f1=0x013C", &call));
  // The same call object is reused: the second parse must replace the earlier arguments, not add
  // to them.
  EXPECT_EQ(call.args, (std::vector<uint64_t>{0x013C}));
  // Among these are a missing second argument, a port above 16 bits, an operation without its
  // argument and one given an argument it does not take.
  for (const char *bad : {"set-resources=0x2F8", "set-resources=0x10000,3", "set-enable", "read-resources=1",
                          "set-activation=5", "bogus"}) {
    EXPECT_TRUE(sim::parseProtocolCall(sim::DeviceProtocol::Serial, bad, &call).has_value()) << bad;
  }
  EXPECT_TRUE(sim::parseProtocolCall(sim::DeviceProtocol::Watchdog, "write-register=0x30", &call).has_value());
}

// ---- marlowbeck-sim end to end -------------------------------------------------------

nlohmann::json tool(const std::string &arguments) {
  std::string output = test::runCommand(test::toolCommand("--json " + arguments) + " 2>/dev/null");
  // With exceptions turned off, output that is not JSON gives a discarded value, which the tests
  // check with is_discarded().
  return nlohmann::json::parse(output, nullptr, false);
}

uint8_t uartF0(const nlohmann::json &report) { return report["chip_registers"]["ldn"]["0"][0xF0].get<uint8_t>(); }

// The default board makes every layer of programming show: its UART 0
// block selects RS485 unless --com-mode says RS232.
TEST(ToolBoard, DefaultBoardAndComMode) {
  nlohmann::json rs485 = tool("");
  ASSERT_FALSE(rs485.is_discarded());
  EXPECT_EQ(uartF0(rs485) & 0x10, 0x10);
  // The whole array is compared, so an additional protocol would fail the test as well.
  EXPECT_EQ(rs485["protocols"], nlohmann::json::array({"46EE8A89-C3AB-4B35-AEC1-4918E56B091C"}));
  nlohmann::json rs232 = tool("--com-mode rs232");
  EXPECT_EQ(uartF0(rs232) & 0x10, 0);
  nlohmann::json none = tool("--no-board");
  EXPECT_EQ(uartF0(none), 0);
}

TEST(ToolBoard, BoardFileReplacesTheDefault) {
  std::string path =
      writeFile("tool-board", R"({"devices": [{"type": "uart", "records": [{"com_mode": {"default": 1}}]}]})");
  // --com-mode adjusts the default board; with --board given, the file's own default of 1 (RS485)
  // must win, so bit 0x10 stays set.
  nlohmann::json report = tool("--com-mode rs232 --board " + path);
  std::remove(path.c_str());
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(uartF0(report) & 0x10, 0x10);
}

TEST(ToolCalls, RunInOrderWithTheirTracesAndScriptEntries) {
  nlohmann::json report = tool(
      "--serial get-resource-info --serial set-resources=0x2F8,3 --serial read-resources "
      "--watchdog set-activation=5");
  ASSERT_FALSE(report.is_discarded());
  const nlohmann::json &calls = report["protocol_calls"];
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0]["result"]["irq"], 4);
  EXPECT_EQ(calls[0]["port_trace"].size(), 0u);
  EXPECT_EQ(calls[1]["status"], "EFI_SUCCESS");
  // Two enter keys, four register writes of two accesses each and the exit key make 2 + 4 * 2 + 1
  // = 11. The script entries below show the same sequence: 0x2F8 is split into 0x02 for register
  // 0x60 and 0xF8 for 0x61, and IRQ 3 goes to 0x70.
  EXPECT_EQ(calls[1]["port_trace"].size(), 11u);
  EXPECT_EQ(
      calls[1]["boot_script_added"],
      nlohmann::json::array({"out8 0x004E = 0x77", "out8 0x004E = 0x77", "out8 0x004E = 0x07", "out8 0x004F = 0x00",
                             "out8 0x004E = 0x60", "out8 0x004F = 0x02", "out8 0x004E = 0x61", "out8 0x004F = 0xF8",
                             "out8 0x004E = 0x70", "out8 0x004F = 0x03", "out8 0x004E = 0xAA"}));
  // Reading back the values set by the previous call shows that the calls act on one chip state,
  // in command-line order.
  EXPECT_EQ(calls[2]["result"]["base_address"], 0x2F8);
  EXPECT_EQ(calls[2]["result"]["irq"], 3);
  EXPECT_EQ(calls[2]["boot_script_added"].size(), 0u);
  // The built-in data installs no watchdog protocol.
  EXPECT_EQ(calls[3]["status"], "EFI_NOT_FOUND");
  EXPECT_EQ(calls[3]["port_trace"].size(), 0u);
}

}  // namespace
