// SPDX-License-Identifier: BSD-2-Clause-Patent
// What an integrator asks of the tool: the board table a JSON description
// makes, as bytes and as a PCD initializer, the version, and messages that
// say what to do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/sim_test_support.h"

namespace {

class BoardOut : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "marlowbeck-board-out-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    for (const char *name : {"/board.json", "/board.bin"}) std::remove((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ + name) << text;
    return dir_ + name;
  }
  std::vector<uint8_t> read(const std::string &name) {
    std::ifstream in(dir_ + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir_;
};

// A UART 0 device record (kind 0, length 4, type 1, instance 0), its
// selectable RS232 COM-mode record (kind 2, length 4, flag 1, type 0) and
// the end byte.
const std::vector<uint8_t> kUartRs232 = {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0xFF};
const char kUartRs232Json[] =
    R"({"devices": [{"type": "uart", "instance": 0, "records": [{"com_mode": {"default": "rs232"}}]}]})";

TEST_F(BoardOut, AloneWritesTheTableWithoutBooting) {
  std::string board = write("/board.json", kUartRs232Json);
  int code = -1;
  std::string said =
      test::runCommand(test::toolCommand("--board " + board + " --board-out " + dir_ + "/board.bin"), &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(said, "") << "no boot, no report";
  EXPECT_EQ(read("/board.bin"), kUartRs232);
}

// With another option the run boots too, and both reports show the table
// it used, as hex and as an initializer for a platform description file.
TEST_F(BoardOut, WithAReportTheReportShowsTheSameTable) {
  std::string board = write("/board.json", kUartRs232Json);
  int code = -1;
  nlohmann::json report = nlohmann::json::parse(
      test::runCommand(test::toolCommand("--board " + board + " --board-out " + dir_ + "/board.bin --json"), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read("/board.bin"), kUartRs232);
  EXPECT_EQ(report["board_table_hex"], "0004010002040100FF");
  EXPECT_EQ(report["board_table_pcd"], "{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0xFF}");
  std::string text = test::runCommand(test::toolCommand("--board " + board), &code);
  EXPECT_NE(text.find("Board table:    9 bytes 0004010002040100FF"), std::string::npos) << text;
  EXPECT_NE(text.find("{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0xFF}"), std::string::npos) << text;
}

// Words a person understands, one line each; nothing boots.
TEST(ToolMessages, SayWhatToDo) {
  struct Case {
    const char *arguments;
    const char *said;
    int code;
  } const kCases[] = {
      {"--chip-port 2E", "--chip-port 2E: hexadecimal numbers need 0x (0x2E)", 2},
      {"--chip-port 0x10000", "--chip-port needs a port number below 0xFFFF", 2},
      {"--jsn", "unknown option --jsn (did you mean --json?); see --help", 2},
      {"--frobnicate", "unknown option --frobnicate; see --help", 2},
      {"--answer 'Serial Port A=Disable'", "the default image has no setup page: boot the setup image with --setup", 2},
      {"--board-out /tmp/x --no-board", "--board-out writes the board table, and --no-board gives none", 2},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.arguments);
    int code = -1;
    std::string said = test::runCommand(test::toolCommand(std::string(c.arguments) + " 2>&1 >/dev/null"), &code);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("usage:"), std::string::npos) << "the usage text is for --help";
  }
}

TEST(ToolMessages, JsonThatIsNotAnObjectIsNoRawTable) {
  const std::string path = testing::TempDir() + "marlowbeck-board-array-" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << R"([{"type": "uart"}])";
  int code = -1;
  std::string said = test::runCommand(test::toolCommand("--board " + path + " 2>&1"), &code);
  std::remove(path.c_str());
  EXPECT_EQ(code, 2);
  EXPECT_NE(said.find("a board description is a JSON object"), std::string::npos) << said;
}

TEST(ToolVersion, IsTheReleaseAndHeadsTheReport) {
  std::ifstream in(std::string(MARLOWBECK_SOURCE_DIR) + "/VERSION");
  std::string version;
  std::getline(in, version);
  ASSERT_FALSE(version.empty());
  int code = -1;
  EXPECT_EQ(test::runCommand(test::toolCommand("--version"), &code),
            "marlowbeck-sim " + version + " (MarlowbeckDxe " + version + ")\n");
  EXPECT_EQ(code, 0);
  std::string text = test::runCommand(test::toolCommand(""), &code);
  EXPECT_EQ(text.substr(0, text.find('\n')), "marlowbeck-sim " + version);
  EXPECT_EQ(nlohmann::json::parse(test::runCommand(test::toolCommand("--json"), &code))["version"], version);
}

// A firmware image booted with --pe is named by its file, whichever image
// it is.
TEST(ToolMessages, PeImageIsNamedByItsFile) {
  int code = -1;
  nlohmann::json report = nlohmann::json::parse(
      test::runCommand(test::toolCommand(std::string("--json --pe ") + MARLOWBECK_EFI_SETUP_IMAGE), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(report["image"], "MarlowbeckDxeSetup");
}

}  // namespace
