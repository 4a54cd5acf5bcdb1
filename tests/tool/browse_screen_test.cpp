// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup screen in a terminal: marlowbeck-sim --setup --browse runs in
// a tmux pane of a server of its own on a socket in the test's directory, keys go in with send-keys and
// the screen comes back with capture-pane. Every screen is compared with
// a file of tests/browse, so a change of layout is a reviewed change;
// every wait has a deadline. What the keys did is checked on the next
// boot from the same NV file: the setup variable's record 0 (mode at
// byte 5) and logical device 0's activation register 0x30, which the
// next boot clears for a port the form disabled.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/formats/bytes.h"
#include "support/sim_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStartDeadline = 60s;  // a boot under the sanitizers, then the first screen
constexpr auto kScreenDeadline = 15s;
constexpr auto kPoll = 50ms;

// A stored setup variable whose record 4 stands for a watchdog row (type
// 0x12) switched on, counter 38, count in seconds: the form then shows the
// watchdog's questions. Record 0 is UART 0 enabled at 0x03E8, IRQ 4.
constexpr char kWatchdogVariable[] =
    "000000010001E80300000400"
    "000000000000F80200000300"
    "000000000000E80300000400"
    "000000000000E80200000300"
    "000000120001000026000000"
    "03010000000000";

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The screen's lines without trailing blanks, which capture-pane leaves out.
std::string normalized(const std::string &screen) {
  std::istringstream in(screen);
  std::string line, out;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n") {
    out.pop_back();
  }
  return out;
}

std::string shellQuoted(const std::string &text) { return "'" + text + "'"; }

class BrowseScreen : public testing::Test {
 protected:
  void SetUp() override {
    if (test::runCommand("command -v tmux").empty()) {
      GTEST_SKIP() << "tmux is not installed (scripts/ensure-packages.sh installs it)";
    }
    dir_ = testing::TempDir() + "marlowbeck-browse-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    nv_ = dir_ + "/nv.json";
    socket_ = dir_ + "/tmux.socket";
    std::ofstream(dir_ + "/tmux.conf") << "set -g status off\nset -g default-terminal screen\n";
  }
  void TearDown() override {
    if (dir_.empty()) {
      return;
    }
    tmux("kill-server");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string tmux(const std::string &arguments) const {
    return test::runCommand("tmux -S " + socket_ + " -f " + dir_ + "/tmux.conf " + arguments + " 2>&1");
  }

  // Starts the screen on a terminal of that size; its exit status goes to
  // a file when it leaves.
  void start(const std::string &options = "", int columns = 80, int rows = 25, const std::string &env = "") {
    std::string run = env + " LC_ALL=C " + test::toolCommand("--setup --browse --nv-file " + nv_ + " " + options) +
                      "; echo $? > " + dir_ + "/status; sleep 600";
    tmux("new-session -d -s browse -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
         shellQuoted(run));
    startDeadline_ = kStartDeadline;
  }
  // Ends the server; the next start gets a server of its own on a new
  // socket, not the one shutting down.
  void restart() {
    tmux("kill-server");
    std::remove((dir_ + "/status").c_str());
    socket_ = dir_ + "/tmux-" + std::to_string(++restarts_) + ".socket";
  }
  void keys(const std::string &names) const { tmux("send-keys -t browse " + names); }
  std::string capture() const { return normalized(tmux("capture-pane -p -t browse")); }

  // Waits until the screen is the one of tests/browse/NAME.txt.
  void expectScreen(const std::string &name) {
    std::string expected = normalized(readFile(std::string(MARLOWBECK_SOURCE_DIR) + "/tests/browse/" + name + ".txt"));
    ASSERT_FALSE(expected.empty()) << name;
    auto deadline = std::chrono::steady_clock::now() + startDeadline_.value_or(kScreenDeadline);
    startDeadline_.reset();
    std::string screen = capture();
    while (screen != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
      screen = capture();
    }
    EXPECT_EQ(screen, expected) << "screen " << name;
  }
  // Waits until the tool has left and returns its exit status.
  int exitStatus() const {
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    std::string status = readFile(dir_ + "/status");
    while (status.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
      status = readFile(dir_ + "/status");
    }
    return status.empty() ? -1 : std::stoi(status);
  }
  // The next boot from the NV file.
  nlohmann::json nextBoot() const {
    std::string output = test::runCommand(test::toolCommand("--setup --json --nv-file " + nv_));
    return nlohmann::json::parse(output, nullptr, false);
  }

  std::string dir_;
  std::string nv_;
  std::string socket_;  // the server's own, in the test's directory
  int restarts_ = 0;
  std::optional<std::chrono::steady_clock::duration> startDeadline_;
};

uint8_t ldn0(const nlohmann::json &report, int reg) { return report["chip_registers"]["ldn"]["0"][reg].get<uint8_t>(); }

std::vector<uint8_t> setupVariable(const nlohmann::json &report) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(sim::parseHexBytes(report["setup_variable_hex"].get<std::string>(), &bytes));
  return bytes;
}

// The default board's first screen: Serial Port A with its base,
// interrupt and RS485 type, the other ports and the watchdog left out;
// Down moves through the port's questions to the type with its help, Up
// back; choosing Disable hides the port's questions at once; F10 and yes
// save it, and the next boot switches logical device 0 off.
TEST_F(BrowseScreen, DisablingSerialPortAReachesTheNextBoot) {
  start();
  expectScreen("first");
  keys("Down Down Down");
  expectScreen("type-selected");
  keys("Up Up Up");
  expectScreen("first");
  keys("Enter");
  expectScreen("serial-a-options");
  keys("Up");
  expectScreen("serial-a-options-disable");
  keys("Enter");
  expectScreen("serial-a-disabled");
  keys("F10");
  expectScreen("save");
  keys("y");
  EXPECT_EQ(exitStatus(), 0);

  nlohmann::json next = nextBoot();
  EXPECT_EQ(setupVariable(next).at(5), 0x00) << "record 0's mode";
  EXPECT_EQ(ldn0(next, 0x30), 0x00) << "logical device 0 switched off";
}

// The watchdog counter takes 15 to 254: 255 is refused in the status
// line and the value stays; nothing changed, so Esc leaves at once and
// the stored counter is still 38.
TEST_F(BrowseScreen, OutOfRangeCounterIsRefused) {
  start("--setup-variable " + std::string(kWatchdogVariable));
  expectScreen("watchdog");
  keys("Down Down Down Down Down Down Enter");
  expectScreen("counter-entry");
  keys("2 5 5 Enter");
  expectScreen("counter-refused");
  keys("BSpace BSpace BSpace Escape");
  expectScreen("counter-selected");
  keys("Escape");
  EXPECT_EQ(exitStatus(), 0);
  EXPECT_EQ(setupVariable(nextBoot()).at(4 * 12 + 8), 38) << "record 4's counter";
}

// F9 after Disable brings back the standard defaults (Serial Port A
// enabled, its questions shown again); saving then leaves the port on.
TEST_F(BrowseScreen, LoadDefaultsAfterAChange) {
  start();
  expectScreen("first");
  keys("Enter Up Enter");
  expectScreen("serial-a-disabled");
  keys("F9");
  expectScreen("defaults-loaded");
  keys("F10");
  expectScreen("save-after-defaults");
  keys("y");
  EXPECT_EQ(exitStatus(), 0);
  nlohmann::json next = nextBoot();
  EXPECT_EQ(setupVariable(next).at(5), 0x01);
  EXPECT_EQ(ldn0(next, 0x30), 0x01);
}

// Esc with a change not saved asks first: No goes back to the screen,
// Yes leaves without saving, and the next boot keeps the port on.
TEST_F(BrowseScreen, EscapeWithUnsavedChangesAsks) {
  start();
  expectScreen("first");
  keys("Enter Up Enter");
  expectScreen("serial-a-disabled");
  keys("Escape");
  expectScreen("leave");
  keys("n");
  expectScreen("serial-a-disabled");
  keys("Escape");
  expectScreen("leave");
  keys("y");
  EXPECT_EQ(exitStatus(), 0);
  nlohmann::json next = nextBoot();
  EXPECT_EQ(setupVariable(next).at(5), 0x01);
  EXPECT_EQ(ldn0(next, 0x30), 0x01);
}

// A larger terminal gets the same screen spread over it: the help panel
// keeps a third of the width, the keys stay on the last row.
TEST_F(BrowseScreen, AdaptsToALargerTerminal) {
  start("", 100, 30);
  expectScreen("first-100x30");
  keys("Escape");
  EXPECT_EQ(exitStatus(), 0);
}

// A terminal of a type the terminal database lacks is refused as well, and
// so is one without what the screen needs (dumb: no cursor addressing, no
// key definitions).
TEST_F(BrowseScreen, TerminalTypeUnfitForTheScreenIsRefused) {
  struct Case {
    const char *term;
    const char *said;
  } const kCases[] = {
      {"marlowbeck-no-such-terminal", "the terminal type \"marlowbeck-no-such-terminal\" is not known"},
      {"dumb", "the terminal type \"dumb\" lacks cursor addressing (cup), the Up key (kcuu1), the Down key"},
  };
  for (const Case &c : kCases) {
    start("", 250, 25, std::string("TERM=") + c.term);  // wide enough for the message on one row
    EXPECT_EQ(exitStatus(), 2) << c.term << ": " << capture();
    std::string screen = capture();
    EXPECT_NE(screen.find(c.said), std::string::npos) << screen;
    struct stat info;
    EXPECT_NE(stat(nv_.c_str(), &info), 0) << "nothing was stored";
    restart();
  }
}

// Ctrl-C or SIGTERM on the screen, after a change, closes it with a
// message that nothing was saved, and the signal ends the run: the shell
// sees 128 + the signal, and no NV file is written. The shell traps the
// signals so that it outlives the tool to write its status (a trap is not
// inherited: the tool starts with the default action).
TEST_F(BrowseScreen, StopSignalLeavesWithoutSaving) {
  struct Case {
    int signal;
    const char *name;
  } const kCases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  for (const Case &c : kCases) {
    start("", 80, 25, "trap : INT TERM;");
    expectScreen("first");
    keys("Enter Up Enter");
    expectScreen("serial-a-disabled");
    if (c.signal == SIGINT) {
      keys("C-c");
    } else {
      std::string shell = tmux("list-panes -t browse -F '#{pane_pid}'");
      std::string children = readFile("/proc/" + std::to_string(std::stoi(shell)) + "/task/" +
                                      std::to_string(std::stoi(shell)) + "/children");
      ASSERT_FALSE(children.empty()) << "the tool runs under the pane's shell";
      kill(std::stoi(children), SIGTERM);
    }
    EXPECT_EQ(exitStatus(), 128 + c.signal) << c.name;
    std::string screen = capture();
    EXPECT_NE(screen.find(std::string("--browse stopped by ") + c.name + ": nothing was saved"), std::string::npos)
        << screen;
    struct stat info;
    EXPECT_NE(stat(nv_.c_str(), &info), 0) << "nothing was stored";
    restart();
  }
}

// Without a terminal the screen is refused before anything boots, with a
// pointer to --form, and nothing is stored; the browser's other options
// do not go with it.
TEST(BrowseScreenOptions, RefusedWithoutATerminal) {
  const std::string nv = testing::TempDir() + "marlowbeck-browse-none-" + std::to_string(getpid()) + ".json";
  struct Case {
    const char *command;
    const char *said;
  } const kCases[] = {
      {"env TERM=screen", "--browse needs a terminal on standard input and output; use --form"},
      {"env -u TERM", "--browse needs a terminal, and TERM is not set; use --form"},
  };
  for (const Case &c : kCases) {
    int code = -1;
    std::string said = test::runCommand(
        std::string(c.command) + " " + test::toolCommand("--setup --browse --nv-file " + nv) + " 2>&1 </dev/null",
        &code);
    EXPECT_EQ(code, 2) << c.command;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  struct stat info;
  EXPECT_NE(stat(nv.c_str(), &info), 0) << "nothing was stored";
  int code = -1;
  std::string said =
      test::runCommand(test::toolCommand("--setup --browse --answer 'Serial Port A=Disable' 2>&1"), &code);
  EXPECT_EQ(code, 2);
  EXPECT_NE(said.find("--browse and --form, --answer, --defaults exclude each other"), std::string::npos) << said;
}

}  // namespace
