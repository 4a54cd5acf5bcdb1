// SPDX-License-Identifier: BSD-2-Clause-Patent
// The hook pass and the board pass, over emulated boots: logical device
// numbers, the device protocols, devices switched off, and the RS232/RS485
// selection from the board resource table or the setup variable.
#include "core/device_programming.h"

#include <algorithm>
#include <optional>

#include "core/board_table.h"
#include "devices/sio_protocols.h"
#include "platform/firmware_services.h"
#include "setup/setup_variable.h"
#include "sim/boot/protocol_calls.h"
#include "sim/firmware/nv_store.h"
#include "sim/images/host_image.h"
#include "support/case_printer.h"
#include "support/expected_chip.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;
using test::Io;
using test::Out;
using test::scriptWrites;
using test::Trace;

constexpr uint16_t kPort = 0x4E;
constexpr uint16_t kData = 0x4F;
constexpr uint64_t kOverridesPcd = 0x7E570002;

struct Write {
  uint8_t reg;
  uint8_t value;
  bool operator==(const Write &other) const = default;
};
[[maybe_unused]] std::ostream &operator<<(std::ostream &out, const Write &w) {
  return out << std::hex << "[" << int(w.reg) << "]=" << int(w.value) << std::dec;
}

// The register writes (index then data) in a trace; reads are left out.
std::vector<Write> registerWrites(const Trace &trace) {
  std::vector<Write> writes;
  for (size_t i = 0; i + 1 < trace.size(); i++) {
    if (trace[i].out && trace[i].port == kPort && trace[i + 1].out && trace[i + 1].port == kData) {
      writes.push_back({static_cast<uint8_t>(trace[i].value), static_cast<uint8_t>(trace[i + 1].value)});
      i++;
    }
  }
  return writes;
}

std::vector<uint8_t> f0Writes(const Trace &trace) {
  std::vector<uint8_t> values;
  for (const Write &w : registerWrites(trace)) {
    if (w.reg == 0xF0) {
      values.push_back(w.value);
    }
  }
  return values;
}

// What the boot script must hold: every port write from the first enter key
// after detection to the exit key, except the index writes of reads.
Trace recordedWrites(const Trace &trace, size_t detectionLength) {
  Trace writes;
  for (size_t i = detectionLength; i < trace.size(); i++) {
    bool readIndex = i + 1 < trace.size() && !trace[i + 1].out;
    if (trace[i].out && !readIndex) {
      writes.push_back(trace[i]);
    }
  }
  return writes;
}

const size_t kDetectionLength = test::probe(kPort, {0x02, 0x16}).size();

bool installed(sim::Platform &platform, const EFI_GUID &guid) {
  void *interface = nullptr;
  return platform.locateProtocol(guid, nullptr, &interface) == EFI_SUCCESS;
}

const SIO_DEVICE_ENTRY *deviceTable(BootRun &run) {
  auto table = reinterpret_cast<const SIO_DEVICE_ENTRY *(*)()>(run.boot.driver().host->symbol("SioTestDeviceTable"));
  return table ? table() : nullptr;
}

sim::BootPlan overridesPlan(std::vector<uint8_t> overrides) {
  sim::BootPlan plan;
  plan.imagePath = MARLOWBECK_HOST_DEVICE_OVERRIDES_IMAGE;
  plan.imageName = "MarlowbeckDxeDeviceOverrides";
  overrides.push_back(0xFF);
  plan.board.extraPointerPcds[kOverridesPcd] = overrides;
  return plan;
}

// With the built-in tables and no board table the hook pass adds exactly
// the watchdog's switch-off, and the serial protocol alone is installed.
TEST(HookPass, BuiltInTablesSwitchTheWatchdogOff) {
  BootRun run(overridesPlan({}));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  Trace trace = test::configTrace(run.platform());
  std::vector<Write> writes = registerWrites(Trace(trace.begin() + kDetectionLength, trace.end()));
  std::vector<Write> expected = {{0x07, 0x00}, {0x25, 0x01}, {0x27, 0x10}, {0x30, 0x01}, {0x60, 0x03},
                                 {0x61, 0xE8}, {0x70, 0x03}, {0x07, 0x01}, {0x30, 0x00}, {0x60, 0x00},
                                 {0x61, 0x00}, {0x70, 0x00}, {0x07, 0x08}, {0x30, 0x00}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(scriptWrites(run.platform()), recordedWrites(trace, kDetectionLength));
  EXPECT_EQ(scriptWrites(run.platform()).back(), Out(kPort, 0xAA));
  EXPECT_TRUE(installed(run.platform(), gSioSerialDeviceProtocolGuid));
  EXPECT_FALSE(installed(run.platform(), gSioWatchdogProtocolGuid));
  const SIO_DEVICE_ENTRY *table = deviceTable(run);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].Ldn, 0);
  EXPECT_EQ(table[1].Ldn, 1) << "row 1 was matched by the hook for UART instance 0";
  EXPECT_EQ(table[2].Ldn, 8);
  EXPECT_EQ(run.platform().chip()->reg(0, 0x30), 0x01);
}

struct HookCase {
  const char *name;
  std::vector<uint8_t> overrides;  // (row, mode, state) triples
  bool serial;
  bool watchdog;
  std::vector<uint8_t> switchedOff;  // LDNs the hook pass writes 0x30 = 0 for
};

class HookPassModes : public testing::TestWithParam<HookCase> {};

// Install when the mode is not 0 or the setup variable disabled the
// device; switch off when the mode is 0. A board block with an RS485
// record for UART 0 shows that the board pass skips all but mode 1.
TEST_P(HookPassModes, InstallAndSwitchOff) {
  const HookCase &c = GetParam();
  sim::BootPlan plan = overridesPlan(c.overrides);
  plan.board.boardTable = std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF};
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(installed(run.platform(), gSioSerialDeviceProtocolGuid), c.serial);
  EXPECT_EQ(installed(run.platform(), gSioWatchdogProtocolGuid), c.watchdog);
  Trace trace = test::configTrace(run.platform());
  std::vector<Write> writes = registerWrites(trace);
  // The hook pass's writes follow the twelve pairs of the register table.
  std::vector<Write> hookWrites(writes.begin() + 12, writes.end());
  std::vector<Write> expected;
  for (uint8_t ldn : c.switchedOff) {
    expected.push_back({0x07, ldn});
    expected.push_back({0x30, 0x00});
  }
  EXPECT_EQ(hookWrites, expected);
  EXPECT_FALSE(run.platform().chip()->inConfigMode());
  test::ChipProgram program = test::defaultProgram(plan.board.boardTable);
  test::applyOverrides(program.devices, c.overrides);
  EXPECT_EQ(test::registerFileDifferences(test::expectedRegisterFile(program, test::powerOnRegisterFile()),
                                          run.platform().chip()->registers()),
            std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, HookPassModes,
    testing::Values(HookCase{"UartAutomaticIsInstalledAndSkippedByTheBoardPass", {0, 2, 0}, true, false, {8}},
                    HookCase{"UartDisabledBySetupIsInstalledThenSwitchedOff", {0, 0, 0xFF}, true, false, {0, 8}},
                    HookCase{"UartDisabledGetsNoProtocol", {0, 0, 0}, false, false, {0, 8}},
                    HookCase{"WatchdogEnabled", {0, 2, 0, 2, 1, 0}, true, true, {}},
                    HookCase{"WatchdogDisabledBySetup", {0, 2, 0, 2, 0, 0xFF}, true, true, {8}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ComModeCase {
  const char *name;
  std::optional<std::vector<uint8_t>> board;
  uint8_t presetF0;
  std::vector<uint8_t> f0Writes;
  uint8_t finalF0;
  std::vector<uint8_t> overrides = {};  // (row, mode, state) triples; none: the default image
  uint8_t ldn = 0;                      // the logical device whose 0xF0 the board pass programs
};

class BoardPassComMode : public testing::TestWithParam<ComModeCase> {};

// Register 0xF0 of logical device 0 starts with other bits set, so that a
// write that loses them shows.
TEST_P(BoardPassComMode, SetsBit4FromTheBoardDefault) {
  const ComModeCase &c = GetParam();
  sim::BootPlan plan = c.overrides.empty() ? test::defaultPlan() : overridesPlan(c.overrides);
  plan.board.boardTable = c.board;
  plan.beforeEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    platform.chip()->reg(c.ldn, 0xF0) = c.presetF0;
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  Trace trace = test::configTrace(run.platform());
  EXPECT_EQ(f0Writes(trace), c.f0Writes);
  EXPECT_EQ(run.platform().chip()->reg(c.ldn, 0xF0), c.finalF0);
  // Each write of 0xF0 selects the row's logical device first and is
  // recorded.
  std::vector<Write> writes = registerWrites(trace);
  for (size_t i = 0; i < writes.size(); i++) {
    if (writes[i].reg == 0xF0) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(writes[i - 1], (Write{0x07, c.ldn}));
    }
  }
  // The whole register file, from the preset chip.
  test::ChipProgram program = test::defaultProgram(c.board);
  test::applyOverrides(program.devices, c.overrides);
  sim::ChipRegisterFile initial = test::powerOnRegisterFile();
  initial.ldn[c.ldn][0xF0] = c.presetF0;
  EXPECT_EQ(
      test::registerFileDifferences(test::expectedRegisterFile(program, initial), run.platform().chip()->registers()),
      std::vector<std::string>{});
  EXPECT_EQ(scriptWrites(run.platform()), recordedWrites(trace, kDetectionLength));
  EXPECT_FALSE(run.platform().chip()->inConfigMode());
  EXPECT_TRUE(run.platform().faults().empty());
  // When the board pass wrote 0xF0 the S3 replay rebuilds the whole
  // register file; without a write the preset is power-on state that the
  // replay's reset chip lacks (BoardPassResume covers those boards).
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->replayed) << run.boot.s3()->error;
  if (!c.f0Writes.empty()) {
    EXPECT_TRUE(run.boot.s3()->match) << testing::PrintToString(run.boot.s3()->differences);
  }
}

class BoardPassResume : public testing::TestWithParam<ComModeCase> {};

// From the chip's power-on state, the replay of the closed table gives the
// register file the boot left, whatever the board table says.
TEST_P(BoardPassResume, ReplayMatches) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.boardTable = GetParam().board;
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->replayed) << run.boot.s3()->error;
  EXPECT_TRUE(run.boot.s3()->match) << testing::PrintToString(run.boot.s3()->differences);
  EXPECT_EQ(run.platform().chip()->reg(0, 0xF0), GetParam().finalF0);
}

const std::vector<uint8_t> kExampleTable = {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0x03, 0x0D,
                                            0x01, 'C',  'O',  'M',  '1',  0,    0,    0,    0,    0,
                                            0,    0x00, 0x04, 0x01, 0x01, 0x02, 0x04, 0x00, 0x00, 0xFF};

// UART 0's block with a COM-mode record of length 3 (flag 1, no default
// byte) and a record of kind 1, length 2.
const std::vector<uint8_t> kShortComModeTable = {0x00, 0x04, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01, 0x02, 0xFF};

std::vector<uint8_t> uart0Block(std::initializer_list<std::pair<uint8_t, uint8_t>> comModes, bool end = true) {
  std::vector<uint8_t> bytes = {0x00, 0x04, 0x01, 0x00};
  for (auto [flag, comType] : comModes) {
    bytes.insert(bytes.end(), {0x02, 0x04, flag, comType});
  }
  if (end) {
    bytes.push_back(0xFF);
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardPassComMode,
    testing::Values(
        ComModeCase{"Rs485KeepsOtherBits", uart0Block({{1, 1}}), 0x0B, {0x1B}, 0x1B},
        ComModeCase{"Rs232Clears", uart0Block({{1, 0}}), 0x1B, {0x0B}, 0x0B},
        ComModeCase{"Rs485KeepsEveryOtherBit", uart0Block({{1, 1}}), 0xEF, {0xFF}, 0xFF},
        ComModeCase{"Rs232KeepsEveryOtherBit", uart0Block({{1, 0}}), 0xFF, {0xEF}, 0xEF},
        // Row 0 disabled and row 1 (UART instance 0 too, LDN 1)
        // enabled: the board pass programs logical device 1.
        ComModeCase{"RowWithLdn1", uart0Block({{1, 1}}), 0x0B, {0x1B}, 0x1B, {0, 0, 0, 1, 1, 0}, 1},
        ComModeCase{"DefaultTwoClears", uart0Block({{1, 2}}), 0x1B, {0x0B}, 0x0B},
        ComModeCase{"FlagTwoIgnored", uart0Block({{2, 1}}), 0x0B, {}, 0x0B},
        ComModeCase{"FlagZeroIgnored", uart0Block({{0, 1}}), 0x0B, {}, 0x0B},
        ComModeCase{"TwoRecordsLastDecides", uart0Block({{1, 1}, {1, 0}}), 0x0B, {0x1B, 0x0B}, 0x0B},
        ComModeCase{"ExampleTable", kExampleTable, 0x0B, {0x1B}, 0x1B},
        ComModeCase{"OnlyAnotherInstancesBlock",
                    std::vector<uint8_t>{0x00, 0x04, 0x01, 0x01, 0x02, 0x04, 0x01, 0x01, 0xFF},
                    0x0B,
                    {},
                    0x0B},
        ComModeCase{"NoBoardTable", std::nullopt, 0x0B, {}, 0x0B},
        // Malformed tables: the walks end inside the table.
        ComModeCase{"NoEndRecord", uart0Block({{1, 1}}, false), 0x0B, {0x1B}, 0x1B},
        ComModeCase{"ZeroLengthEndsTheBlock",
                    std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x09, 0x00, 0x02, 0x04, 0x01, 0x01},
                    0x0B,
                    {},
                    0x0B},
        ComModeCase{
            "RecordCutShortByTheTable", std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01}, 0x0B, {}, 0x0B},
        // Three bytes: the record has no default of its own (the
        // next byte is the following record's kind).
        ComModeCase{"RecordShorterThanItsKind", kShortComModeTable, 0x0B, {}, 0x0B}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Table, BoardPassResume,
                         testing::Values(ComModeCase{"Rs485Default", uart0Block({{1, 1}}), 0, {}, 0x10},
                                         ComModeCase{"Rs232Default", uart0Block({{1, 0}}), 0, {}, 0x00},
                                         ComModeCase{
                                             "FlagsZeroOneTwo", uart0Block({{0, 0}, {1, 1}, {2, 0}}), 0, {}, 0x10},
                                         ComModeCase{"TwoRecordsInOneBlock", uart0Block({{1, 1}, {1, 0}}), 0, {}, 0x00},
                                         ComModeCase{"ExampleTable", kExampleTable, 0, {}, 0x10},
                                         ComModeCase{"NoBoardTable", std::nullopt, 0, {}, 0x00}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- With the setup page built in ----------------------------------------------------

sim::BootPlan setupPlan(std::vector<uint8_t> board) {
  sim::BootPlan plan = test::setupPlan();
  plan.board.boardTable = board;
  return plan;
}

const sim::Variable *setupVariable(BootRun &run) { return run.nv.get(u"MarlowbeckSetup00", gSioSetupFormSetGuid); }

// On the boot that finds no stored COM types the board's default becomes
// the stored setting.
TEST(BoardPassSetup, StoresTheBoardDefault) {
  BootRun run(setupPlan(uart0Block({{1, 1}})));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const sim::Variable *variable = setupVariable(run);
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->attributes, 7u);
  ASSERT_EQ(variable->data.size(), 67u);
  EXPECT_EQ(variable->data[61], 1);
  EXPECT_EQ(run.platform().chip()->reg(0, 0xF0) & 0x10, 0x10);
}

// A COM-mode record too short for its default stores nothing: the created
// variable keeps RS232, as the chip does.
TEST(BoardPassSetup, RecordShorterThanItsKindStoresNothing) {
  BootRun run(setupPlan(kShortComModeTable));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const sim::Variable *variable = setupVariable(run);
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->data.size(), 67u);
  EXPECT_EQ(variable->data[61], 0);
  EXPECT_EQ(run.platform().chip()->reg(0, 0xF0) & 0x10, 0);
}

// A stored variable longer than 67 bytes cannot be read into the buffer;
// the write-back stays within the buffer and stores 67 bytes.
TEST(BoardPassSetup, LongStoredVariableIsReplacedWithinTheBuffer) {
  sim::BootPlan plan = setupPlan(uart0Block({{1, 1}}));
  plan.beforeEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    platform.nv().set(u"MarlowbeckSetup00", gSioSetupFormSetGuid, 7, std::vector<uint8_t>(100, 0x5A));
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const sim::Variable *variable = setupVariable(run);
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->data.size(), 67u);
  EXPECT_EQ(variable->data[61], 1);
}

// Without the 67-byte buffer the variable can be neither read nor written:
// the board's defaults are applied and the variable, which setup created,
// does not get them.
TEST(BoardPassSetup, NoBufferAppliesTheBoardDefault) {
  sim::BootPlan plan = setupPlan(uart0Block({{1, 1}}));
  plan.beforeEntry = [](sim::Platform &platform, sim::ImageRecord &image) {
    int driver = image.id;
    platform.memory().faults().failIf = [driver](const sim::Allocation &a) {
      return a.owner == driver && !a.pages && a.size == 67;
    };
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  const sim::Variable *variable = setupVariable(run);
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->data.size(), 67u);
  EXPECT_EQ(variable->data[61], 0);
  EXPECT_EQ(run.platform().chip()->reg(0, 0xF0) & 0x10, 0x10);
}

// ---- SioApplyComMode with a setup-variable image, over the driver's own routines ----

struct StoredCase {
  const char *name;
  bool defaultsNeeded;
  uint8_t instance;     // of the board block and of the row
  uint8_t boardType;    // the COM-mode record's default
  uint8_t storedType;   // ComType[instance] before the call, when it exists
  uint8_t expectedBit;  // bit 4 of register 0xF0 afterwards
  uint8_t expectedStored;
};

class ComModeWithVariable : public testing::TestWithParam<StoredCase> {};

TEST_P(ComModeWithVariable, ChoosesBetweenBoardAndStoredType) {
  const StoredCase &c = GetParam();
  sim::BoardConfig board;
  sim::NvStore nv;
  sim::Platform platform(board, &nv);
  test::connectUnitHardware();
  gSioChipContext = {0, 0x02, 0x16, kPort, 0};
  SioEnterConfigMode();
  platform.chip()->reg(0, 0xF0) = 0x0B;

  std::vector<uint8_t> block = {0x00, 0x04, 0x01, c.instance, 0x02, 0x04, 0x01, c.boardType, 0xFF};
  gSioBoardTable = block.data();
  gSioBoardTableEnd = block.data() + block.size();
  // The buffer is exactly 67 bytes, so a store past ComType[5] is caught.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[67]());
  if (c.instance < 6) {
    buffer[61 + c.instance] = c.storedType;
  }
  SIO_DEVICE_ENTRY row = {0x02, 0x16, 0, SIO_TYPE_UART, c.instance, SIO_MODE_ENABLED, 0x3E8, 0, 0, 4, 0};
  SioSetupDefaultsNeeded = c.defaultsNeeded;
  SioApplyComMode(block.data(), &row, reinterpret_cast<SIO_SETUP_DATA *>(buffer.get()));
  SioSetupDefaultsNeeded = TRUE;
  gSioBoardTable = nullptr;
  gSioBoardTableEnd = nullptr;

  EXPECT_EQ(platform.chip()->reg(0, 0xF0), 0x0B | c.expectedBit);
  if (c.instance < 6) {
    EXPECT_EQ(buffer[61 + c.instance], c.expectedStored);
  }
  EXPECT_EQ(std::count(buffer.get(), buffer.get() + 67, 0), c.expectedStored == 0 ? 67 : 66);
}

INSTANTIATE_TEST_SUITE_P(Table, ComModeWithVariable,
                         testing::Values(StoredCase{"DefaultsNeededStoresTheBoardType", true, 0, 1, 0, 0x10, 1},
                                         StoredCase{"StoredRs485BeatsBoardRs232", false, 0, 0, 1, 0x10, 1},
                                         StoredCase{"StoredRs232BeatsBoardRs485", false, 2, 1, 0, 0x00, 0},
                                         StoredCase{"InstanceFiveIsTheLastStored", true, 5, 1, 0, 0x10, 1},
                                         // ComType has six entries: instance 6 takes the board's
                                         // default and nothing is stored.
                                         StoredCase{"InstanceSixStoresNothing", true, 6, 1, 0, 0x10, 0},
                                         StoredCase{"InstanceSixUsesTheBoardType", false, 6, 1, 0, 0x10, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Unload of the setup image -------------------------------------------------------

bool leftoverProtocol(sim::Platform &platform, int image) {
  for (const std::string &left : platform.leftoversOf(image)) {
    if (left.rfind("installed protocol", 0) == 0) {
      return true;
    }
  }
  return false;
}

TEST(Unload, WithdrawsTheDeviceProtocols) {
  BootRun run(setupPlan(uart0Block({{1, 1}})));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_TRUE(installed(run.platform(), gSioSerialDeviceProtocolGuid));
  EXPECT_EQ(run.platform().requestUnload(run.boot.driver()), EFI_SUCCESS);
  EXPECT_TRUE(run.boot.driver().unloaded);
  EXPECT_FALSE(installed(run.platform(), gSioSerialDeviceProtocolGuid));
  EXPECT_FALSE(leftoverProtocol(run.platform(), run.boot.driver().id));
}

// When a protocol cannot be withdrawn the unload reports why and the image
// stays: its other protocols and events are not torn down behind it.
TEST(Unload, FailedWithdrawalFailsTheUnload) {
  BootRun run(setupPlan(uart0Block({{1, 1}})));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  std::vector<sim::HandleObject *> handles = run.platform().handlesWith(gSioSerialDeviceProtocolGuid);
  ASSERT_EQ(handles.size(), 1u);
  void *interface = nullptr;
  ASSERT_EQ(run.platform().handleProtocol(handles[0], gSioSerialDeviceProtocolGuid, &interface), EFI_SUCCESS);
  ASSERT_EQ(run.platform().uninstallProtocol(handles[0], gSioSerialDeviceProtocolGuid, interface), EFI_SUCCESS);
  size_t openEvents = run.platform().leftoversOf(run.boot.driver().id).size();

  EXPECT_EQ(run.platform().requestUnload(run.boot.driver()), EFI_NOT_FOUND);
  EXPECT_FALSE(run.boot.driver().unloaded);
  EXPECT_EQ(run.platform().leftoversOf(run.boot.driver().id).size(), openEvents);
}

}  // namespace
