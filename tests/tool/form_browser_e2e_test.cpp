// SPDX-License-Identifier: BSD-2-Clause-Patent
// The form browser end to end: marlowbeck-sim boots the setup image, shows
// the setup form, makes a user's answers and submits them, and the next
// boot from the same NV file shows what the choice did to the device
// table, the chip, the protocols and the SSDT's device buffer. Every
// expectation is written out here from the setup page's definitions: the
// question ids, prompts and conditions of the form, the defaults of the
// setup variable, the register-init table's resources of logical device 0
// (base 0x03E8, IRQ 3), the SSDT's _STA (present when the record's mode
// is not 0) and _CRS (the record's base) read from the LGDN buffer, and
// bit 4 of register 0xF0 for RS485.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/formats/bytes.h"
#include "support/sim_test_support.h"

namespace {

constexpr char kSerialProtocol[] = "46EE8A89-C3AB-4B35-AEC1-4918E56B091C";

std::string quoted(const std::string &text) { return "'" + text + "'"; }

class FormBrowserTool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "marlowbeck-form-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    nv_ = dir_ + "/nv.json";
  }
  void TearDown() override {
    std::remove(nv_.c_str());
    rmdir(dir_.c_str());
  }

  // One boot of the setup image on the NV file; the answers are passed
  // as --answer each.
  nlohmann::json boot(const std::string &options, const std::vector<std::string> &answers = {}, int expected = 0) {
    int code = -1;
    std::string output = test::runCommand(test::toolCommand(command(options, answers)), &code);
    EXPECT_EQ(code, expected) << options;
    return nlohmann::json::parse(output, nullptr, false);
  }
  // A boot that must be refused: its exit status and what it said.
  std::string refused(const std::string &options, const std::vector<std::string> &answers) {
    int code = -1;
    std::string output = test::runCommand(test::toolCommand(command(options, answers) + " 2>&1"), &code);
    EXPECT_EQ(code, 2) << output;
    return output;
  }
  std::string nvBytes() const {
    std::ifstream in(nv_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::string command(const std::string &options, const std::vector<std::string> &answers) const {
    std::string line = "--setup --json --nv-file " + nv_ + " " + options;
    for (const std::string &answer : answers) {
      line += " --answer " + quoted(answer);
    }
    return line;
  }

  std::string dir_;
  std::string nv_;
};

const nlohmann::json &question(const nlohmann::json &report, uint16_t id) {
  static const nlohmann::json none;
  for (const auto &q : report["form"]["questions"]) {
    if (q["id"] == id) {
      return q;
    }
  }
  ADD_FAILURE() << "no question " << id;
  return none;
}

std::vector<uint8_t> bytesOf(const nlohmann::json &hex) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(hex.is_string() && sim::parseHexBytes(hex.get<std::string>(), &bytes)) << hex;
  return bytes;
}

uint8_t ldn0(const nlohmann::json &report, int reg) { return report["chip_registers"]["ldn"]["0"][reg].get<uint8_t>(); }

bool hasSerialProtocol(const nlohmann::json &report) {
  for (const auto &guid : report["protocols"]) {
    if (guid == kSerialProtocol) {
      return true;
    }
  }
  return false;
}

// The first LGDN record: mode, base (big-endian), logical device.
struct LgdnRecord {
  uint8_t mode;
  uint16_t base;
  uint8_t ldn;
};
LgdnRecord lgdnRecord0(const nlohmann::json &report) {
  std::vector<uint8_t> buffer = bytesOf(report["lgdn_hex"]);
  EXPECT_EQ(buffer.size(), 16u);
  return buffer.size() < 4 ? LgdnRecord{}
                           : LgdnRecord{buffer[0], static_cast<uint16_t>(buffer[1] << 8 | buffer[2]), buffer[3]};
}
// The SSDT's UART 0: _STA 0x0F when its record's mode is not 0, else 0;
// _CRS the 8-byte I/O range at the record's base.
uint8_t uartSta(const LgdnRecord &record) { return record.mode != 0 ? 0x0F : 0x00; }

// ---- The first boot's form -----------------------------------------------------------

struct ShownCase {
  uint16_t id;
  const char *prompt;
  bool shown;
  const char *value;
  const char *why;  // a part of the condition that hides it, or null
};

// After the first boot the setup variable holds the form's defaults, and
// only record 0 stands for a device-table row of mode 1 (UART 0): record
// 1 (the second UART 0 row, mode 0) and record 2 (the watchdog row, mode
// 0) keep type 0, records 3 and 4 stand for no row. So Serial Port A is
// shown with its base, interrupt and, on the default board (COM mode of
// UART 0 selectable, default RS485), its type question right after the
// interrupt (label 0x4800 ends its block); B to D are suppressed by their
// type bytes (0x12, 0x11, 0x10) and the watchdog by the type of record 4
// (0x0F, 0x12 wanted); the five type questions stand in a disable-if TRUE.
TEST_F(FormBrowserTool, FirstBootForm) {
  nlohmann::json report = boot("--form");
  const ShownCase kCases[] = {
      {0x0001, "Serial Port A", true, "Enable", nullptr},
      {0x0002, "  Base I/O Address", true, "3E8", nullptr},
      {0x0003, "  Interrupt", true, "IRQ4", nullptr},
      {0x4850, "  Type", true, "RS485", nullptr},
      {0x0004, "Serial Port B", false, "Disable", "NOT(#0x0012 == 1) (#0x0012 is 0)"},
      {0x0005, "  Base I/O Address", false, "2F8", "#0x0004 is 0, #0x0012 is 0"},
      {0x0006, "  Interrupt", false, "IRQ3", "#0x0012 is 0"},
      {0x0007, "Serial Port C", false, "Disable", "NOT(#0x0011 == 1) (#0x0011 is 0)"},
      {0x0008, "  Base I/O Address", false, "3E8", "#0x0011 is 0"},
      {0x0009, "  Interrupt", false, "IRQ4", "#0x0011 is 0"},
      {0x000A, "Serial Port D", false, "Disable", "NOT(#0x0010 == 1) (#0x0010 is 0)"},
      {0x000B, "  Base I/O Address", false, "2E8", "#0x0010 is 0"},
      {0x000C, "  Interrupt", false, "IRQ3", "#0x0010 is 0"},
      {0x000D, "WDT", false, "Disable", "NOT(#0x000F == 18) (#0x000F is 0)"},
      {0x000E, "WDT", false, "SECOND", "#0x000F is 0"},
      {0x4351, "COUNTER", false, "38 (15 to 254)", "#0x000F is 0"},
      {0x000F, "", false, "0 (0 to 255)", "disableif TRUE"},
      {0x0010, "", false, "0 (0 to 255)", "disableif TRUE"},
      {0x0011, "", false, "0 (0 to 255)", "disableif TRUE"},
      {0x0012, "", false, "0 (0 to 255)", "disableif TRUE"},
      {0x0013, "", false, "1 (0 to 255)", "disableif TRUE"},
  };
  ASSERT_TRUE(report["form"].is_object()) << report["form_details"];
  EXPECT_EQ(report["form"]["title"], "SIO FINTEK81216A");
  EXPECT_TRUE(report["form"]["submitted"].is_null());
  const nlohmann::json &questions = report["form"]["questions"];
  ASSERT_EQ(questions.size(), std::size(kCases)) << "every question of the form, in the order drawn";
  for (size_t i = 0; i < std::size(kCases); i++) {
    const ShownCase &c = kCases[i];
    const nlohmann::json &q = questions[i];
    SCOPED_TRACE(c.id);
    EXPECT_EQ(q["id"], c.id);
    EXPECT_EQ(q["prompt"], c.prompt);
    EXPECT_EQ(q["shown"], c.shown);
    EXPECT_EQ(q["value"], c.value);
    if (c.why == nullptr) {
      EXPECT_TRUE(q["condition"].is_null()) << q["condition"];
    } else {
      EXPECT_NE(q["condition"].get<std::string>().find(c.why), std::string::npos) << q["condition"];
    }
  }
  // Options as the form lists them, the default marked.
  EXPECT_EQ(question(report, 0x0002)["options"],
            (nlohmann::json{{{"text", "2E8"}, {"value", 0x2E8}, {"default", false}},
                            {{"text", "2F8"}, {"value", 0x2F8}, {"default", false}},
                            {{"text", "3E8"}, {"value", 0x3E8}, {"default", true}},
                            {{"text", "3F8"}, {"value", 0x3F8}, {"default", false}}}));
  EXPECT_EQ(question(report, 0x4850)["options"],
            (nlohmann::json{{{"text", "RS232"}, {"value", 0}, {"default", false}},
                            {{"text", "RS485"}, {"value", 1}, {"default", true}}}));
  EXPECT_EQ(question(report, 0x4850)["help"], "Choose RS232/RS485(Peer-to-Peer) for COM type");
  EXPECT_EQ(question(report, 0x0001)["kind"], "one-of");
  EXPECT_EQ(question(report, 0x4351)["kind"], "numeric");

  // The board decides the type question: RS232 by default with
  // --com-mode rs232, none without a board.
  std::remove(nv_.c_str());
  nlohmann::json rs232 = boot("--form --com-mode rs232");
  EXPECT_EQ(question(rs232, 0x4850)["value"], "RS232");
  EXPECT_EQ(question(rs232, 0x4850)["options"][0]["default"], true);
  std::remove(nv_.c_str());
  nlohmann::json noBoard = boot("--form --no-board");
  for (const auto &q : noBoard["form"]["questions"]) {
    EXPECT_NE(q["id"], 0x4850);
  }
  EXPECT_EQ(noBoard["form"]["questions"].size(), std::size(kCases) - 1);

  // The text report draws the same form.
  std::remove(nv_.c_str());
  std::string text = test::runCommand(test::toolCommand("--setup --form"));
  EXPECT_NE(text.find("0x4850 one-of  \"  Type\" = RS485"), std::string::npos) << text;
  EXPECT_NE(text.find("not shown: suppressif NOT(#0x0012 == 1) (#0x0012 is 0)"), std::string::npos);
}

// ---- Answers and the next boot -------------------------------------------------------

// Disabling Serial Port A: the submit stores mode 0 in record 0, which the
// next boot applies to device-table row 0 (mode 0, state 0xFF): the hook
// pass still installs the serial protocol and then switches logical
// device 0 off (register 0x30 = 0), and the LGDN record's mode 0 makes
// the SSDT's UART report not present.
TEST_F(FormBrowserTool, DisablingSerialPortAReachesTheNextBoot) {
  nlohmann::json first = boot("", {"Serial Port A=Disable"});
  ASSERT_TRUE(first["form"]["submitted"].is_string());
  EXPECT_EQ(bytesOf(first["setup_variable_hex"]).at(5), 0x00) << "record 0's mode";
  EXPECT_EQ(ldn0(first, 0x30), 0x01) << "this boot already ran with the old setting";
  // The answer hides the base, interrupt and type questions at once.
  EXPECT_EQ(question(first, 0x0002)["shown"], false);
  EXPECT_EQ(question(first, 0x4850)["shown"], false);

  nlohmann::json second = boot("--form");
  EXPECT_EQ(ldn0(second, 0x30), 0x00);
  EXPECT_TRUE(hasSerialProtocol(second));
  LgdnRecord record = lgdnRecord0(second);
  EXPECT_EQ(record.mode, 0);
  EXPECT_EQ(uartSta(record), 0x00);
  EXPECT_EQ(question(second, 0x0001)["value"], "Disable");
  EXPECT_TRUE(second["form"]["submitted"].is_null());
}

// A base address and interrupt chosen on the form reach the device table
// on the next boot: the serial protocol's GetResourceInfo and the LGDN
// record behind the SSDT's _CRS give them, while the chip's own base and
// IRQ registers of logical device 0 keep the register-init table's 0x03E8
// and 3 (the board's late hook writes nothing). Choices by option text and
// by number.
TEST_F(FormBrowserTool, BaseAndInterruptReachTheNextBoot) {
  struct Case {
    const char *base;
    const char *irq;
    uint16_t expectedBase;
    uint8_t expectedIrq;
  } const kCases[] = {
      {"  Base I/O Address=2F8", "  Interrupt=IRQ3", 0x02F8, 3},
      {"Base I/O Address=0x2e8", "Interrupt=4", 0x02E8, 4},
      {"#2=1016", "#0x0003=IRQ3", 0x03F8, 3},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.base);
    std::remove(nv_.c_str());
    nlohmann::json first = boot("", {c.base, c.irq});
    std::vector<uint8_t> stored = bytesOf(first["setup_variable_hex"]);
    ASSERT_EQ(stored.size(), 67u);
    EXPECT_EQ(stored[6] | stored[7] << 8, c.expectedBase);
    EXPECT_EQ(stored[10], c.expectedIrq);

    nlohmann::json next = boot("--serial get-resource-info");
    const nlohmann::json &info = next["protocol_calls"][0]["result"];
    EXPECT_EQ(info["base_address"], c.expectedBase);
    EXPECT_EQ(info["irq"], c.expectedIrq);
    LgdnRecord record = lgdnRecord0(next);
    EXPECT_EQ(record.mode, 1);
    EXPECT_EQ(record.base, c.expectedBase) << "_CRS reads its range from here";
    EXPECT_EQ(record.ldn, 0);
    EXPECT_EQ(uartSta(record), 0x0F);
    EXPECT_EQ(ldn0(next, 0x60), 0x03);
    EXPECT_EQ(ldn0(next, 0x61), 0xE8);
    EXPECT_EQ(ldn0(next, 0x70), 0x03);
  }
}

// The inserted type question stores ComType[0] (byte 61); from the next
// boot on the stored choice, not the board's default, sets bit 4 of
// register 0xF0 of logical device 0.
TEST_F(FormBrowserTool, ComTypeReachesRegisterF0) {
  struct Case {
    const char *board;
    const char *answer;
    uint8_t firstBit4;
    uint8_t stored;
  } const kCases[] = {
      {"", "  Type=RS232", 0x10, 0},
      {"--com-mode rs232", "Type=RS485", 0x00, 1},
      {"", "#0x4850=0", 0x10, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.answer);
    std::remove(nv_.c_str());
    nlohmann::json first = boot(c.board, {c.answer});
    EXPECT_EQ(ldn0(first, 0xF0) & 0x10, c.firstBit4) << "the board's default on the creating boot";
    EXPECT_EQ(bytesOf(first["setup_variable_hex"]).at(61), c.stored);
    nlohmann::json next = boot(c.board);
    EXPECT_EQ(ldn0(next, 0xF0) & 0x10, c.stored ? 0x10 : 0x00);
  }
}

// ---- Refusals -----------------------------------------------------------------------

// Each refused answer names the question and the allowed values, exits
// with status 2 and submits nothing: the NV file stays as it was.
TEST_F(FormBrowserTool, RefusedAnswersSubmitNothing) {
  // Records 0 and 1 both UARTs in mode 1: two base questions are shown.
  const std::string twoPorts =
      "000000010001E80300000400"
      "000000010101F80200000300"
      "000000000000E80300000400"
      "000000000000E80200000300"
      "000000000000000026000000"
      "03000000000000";
  struct Case {
    const char *options;
    std::vector<std::string> answers;
    std::vector<const char *> said;
  } const kCases[] = {
      {"", {"Serial Port B=Enable"}, {"\"Serial Port B\" (#0x0004) is not shown", "Disable (0), Enable (1), AUTO (2)"}},
      {"", {"  Base I/O Address=2F9"}, {"\"2F9\" is not allowed", "2E8 (744), 2F8 (760), 3E8 (1000), 3F8 (1016)"}},
      {"", {"Base I/O Address=0x2F9"}, {"\"0x2F9\" is not allowed"}},
      {"", {"  Interrupt=5"}, {"(#0x0003): \"5\" is not allowed", "IRQ3 (3), IRQ4 (4)"}},
      {"", {"Serial Port A=Auto"}, {"\"Auto\" is not allowed", "AUTO (2)"}},
      {"", {"#0x4351=100"}, {"\"COUNTER\" (#0x4351) is not shown", "15 to 254"}},
      {"", {"#19=0"}, {"question #0x0013 is not shown (disableif TRUE)"}},
      {"", {"Serial Port A=Disable", "  Interrupt=IRQ3"}, {"\"  Interrupt\" (#0x0003) is not shown"}},
      {"", {"Serial Port A=Enable", "Nothing=1"}, {"no question with the prompt \"Nothing\""}},
      {"", {"#70000=1"}, {"is not a question id"}},
  };
  boot("");
  const std::string before = nvBytes();
  ASSERT_FALSE(before.empty());
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.answers.back());
    std::string said = refused(c.options, c.answers);
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
    for (const char *part : c.said) {
      EXPECT_NE(said.find(part), std::string::npos) << said;
    }
    EXPECT_EQ(nvBytes(), before) << "a refused run stores nothing";
  }
  std::string several = refused("--setup-variable " + twoPorts, {"  Base I/O Address=2F8"});
  EXPECT_NE(several.find("several questions that are shown: #0x0002, #0x0005"), std::string::npos) << several;
  EXPECT_EQ(nvBytes(), before);
}

// Bad arguments of the browser's options are refused before anything
// runs; a form that cannot be shown refuses answers, and without answers
// the report says why there is no form.
TEST(FormBrowserOptions, RefusesBadInput) {
  struct Case {
    const char *arguments;
    const char *said;
  } const kCases[] = {
      {"--answer", "--answer needs PROMPT=CHOICE"},
      {"--answer 'Serial Port A'", "is not PROMPT=CHOICE"},
      {"--answer '  =Enable'", "is not PROMPT=CHOICE"},
      {"--lang", "--lang needs a language code"},
      {"--lang 'fr FR' --form", "--lang \"fr FR\""},
      {"--answer 'Serial Port A=Disable'", "the form cannot be shown: no package list"},
      {"--defaults", "the form cannot be shown"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.arguments);
    int code = -1;
    std::string said = test::runCommand(test::toolCommand(std::string(c.arguments) + " 2>&1"), &code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  int code = -1;
  nlohmann::json report = nlohmann::json::parse(test::runCommand(test::toolCommand("--form --json"), &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(report["form"].is_null());
  EXPECT_NE(report["form_details"]["error"].get<std::string>().find("CD2E75EC-4162-411D-B7F1-E1D882E697AB"),
            std::string::npos);
}

// ---- Defaults ----------------------------------------------------------------------------

// After changes, --defaults loads the form's standard defaults from the
// routing's alternative values and submits them: record 0 back to Enable,
// 0x03E8, IRQ 4, the type question to the board's RS485, the watchdog
// counter to 38; the type and instance bytes, which no default covers,
// and the device count stay. The next boot runs with them.
TEST_F(FormBrowserTool, DefaultsAfterChanges) {
  boot("", {"  Base I/O Address=2F8", "  Interrupt=IRQ3", "  Type=RS232", "Serial Port A=AUTO"});
  std::vector<uint8_t> changed = bytesOf(boot("")["setup_variable_hex"]);
  EXPECT_EQ(changed.at(5), 2);
  EXPECT_EQ(changed.at(61), 0);

  nlohmann::json reset = boot("--defaults");
  EXPECT_TRUE(reset["form"]["submitted"].is_string());
  std::vector<uint8_t> expected = {
      0, 0, 0, 1, 0, 1, 0xE8, 0x03, 0,  0, 4, 0,  // record 0: UART 0, Enable, 0x3E8, IRQ 4
      0, 0, 0, 0, 0, 0, 0xF8, 0x02, 0,  0, 3, 0,  // record 1: Disable, 0x2F8, IRQ 3
      0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0,  0, 4, 0,  // record 2: Disable, 0x3E8, IRQ 4
      0, 0, 0, 0, 0, 0, 0xE8, 0x02, 0,  0, 3, 0,  // record 3: Disable, 0x2E8, IRQ 3
      0, 0, 0, 0, 0, 0, 0x00, 0x00, 38, 0, 0, 0,  // record 4: watchdog off, counter 38, seconds
      3,                                          // device count
      1, 0, 0, 0, 0, 0};                          // ComType[0] RS485
  EXPECT_EQ(bytesOf(reset["setup_variable_hex"]), expected);

  nlohmann::json next = boot("--serial get-resource-info --form");
  EXPECT_EQ(next["protocol_calls"][0]["result"]["base_address"], 0x03E8);
  EXPECT_EQ(next["protocol_calls"][0]["result"]["irq"], 4);
  EXPECT_EQ(ldn0(next, 0xF0) & 0x10, 0x10);
  EXPECT_EQ(question(next, 0x0002)["shown"], true);
  // Defaults on a form that holds them already change nothing.
  EXPECT_TRUE(boot("--defaults")["form"]["submitted"].is_null());
}

// ---- Languages ----------------------------------------------------------------------------

// The French form through --lang (the same as --platform-lang): the
// prompts and help that the fr-FR package words differently, and answers
// by the French prompt. In ja-JP, whose package has only its name, every
// text comes from en-US and is marked so; prompts still match unmarked.
TEST_F(FormBrowserTool, FrenchForm) {
  nlohmann::json french = boot("--lang fr-FR", {"I/O Address de Base=2F8"});
  EXPECT_EQ(french["platform_lang"], "fr-FR");
  EXPECT_EQ(french["form_details"]["language"], "fr-FR");
  EXPECT_EQ(question(french, 0x0002)["prompt"], "  I/O Address de Base");
  EXPECT_EQ(question(french, 0x0003)["prompt"], "  Interrompre");
  EXPECT_EQ(question(french, 0x4850)["prompt"], "TYPE");
  EXPECT_EQ(question(french, 0x0001)["prompt"], "Serial Port A");
  EXPECT_EQ(question(french, 0x0001)["help"],
            "Configurer le port de Serie en utilisant: [Desactivé] Pas de Configuration [Activé] Configuration "
            "Utilisateur [Auto] EFI/OS selectionne la configuration");
  EXPECT_EQ(question(french, 0x0002)["value"], "2F8");
  EXPECT_EQ(bytesOf(french["setup_variable_hex"]).at(6), 0xF8);

  nlohmann::json platformLang = boot("--platform-lang fr-FR --form");
  EXPECT_EQ(question(platformLang, 0x0003)["prompt"], "  Interrompre");

  nlohmann::json japanese = boot("--lang ja-JP", {"Serial Port A=Disable"});
  EXPECT_EQ(japanese["form"]["title"], "SIO FINTEK81216A [en-US]");
  EXPECT_EQ(question(japanese, 0x0001)["prompt"], "Serial Port A [en-US]");
  EXPECT_EQ(question(japanese, 0x0001)["value"], "Disable");
  EXPECT_EQ(question(japanese, 0x0002)["help"], "") << "an empty text carries no mark";
}

}  // namespace
