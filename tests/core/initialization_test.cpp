// SPDX-License-Identifier: BSD-2-Clause-Patent
// Entry and initialization over emulated boots of the host images.
#include <algorithm>
#include <cstdio>

#include "core/sio.h"
#include "sim/firmware/fault_log.h"
#include "sim/firmware/nv_store.h"
#include "support/case_printer.h"
#include "support/expected_chip.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;
using test::enterKeys;
using test::exitKey;
using test::Out;
using test::probe;
using test::Trace;
using test::writeRegister;

Trace registerTable(uint16_t port, std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
  Trace trace;
  for (auto [reg, value] : pairs) {
    trace = trace + writeRegister(port, reg, value);
  }
  return trace;
}

const std::initializer_list<std::pair<uint8_t, uint8_t>> kDefaultTable = {
    {0x07, 0x00}, {0x25, 0x01}, {0x27, 0x10}, {0x30, 0x01}, {0x60, 0x03}, {0x61, 0xE8},
    {0x70, 0x03}, {0x07, 0x01}, {0x30, 0x00}, {0x60, 0x00}, {0x61, 0x00}, {0x70, 0x00}};

bool startsWith(const Trace &trace, const Trace &prefix) {
  return trace.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), trace.begin());
}

// Programming after detection: the enter keys, the register table, then
// whatever device programming adds, and the exit key last of all.
void expectProgramming(const Trace &trace, uint16_t port, const Trace &detection, const Trace &table) {
  EXPECT_TRUE(startsWith(trace, detection + enterKeys(port) + table)) << testing::PrintToString(trace);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), Out(port, 0xAA));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), Out(port, 0xAA)), 1);
}

TEST(Initialization, DefaultBoardProgramsTheTableInsideOneEnterExitPair) {
  BootRun run(test::defaultPlan());
  EXPECT_EQ(run.status, EFI_SUCCESS);
  expectProgramming(test::configTrace(run.platform()), 0x4E, probe(0x4E, {0x02, 0x16}),
                    registerTable(0x4E, kDefaultTable));
  EXPECT_FALSE(run.platform().chip()->inConfigMode());
  EXPECT_EQ(run.platform().chip()->reg(0, 0x61), 0xE8);
  EXPECT_EQ(run.platform().chip()->reg(0, 0x70), 0x03);
  EXPECT_EQ(run.platform().chip()->registers().global[0x25], 0x01);
  EXPECT_TRUE(run.platform().faults().empty());
}

TEST(Initialization, ChipOn2EIsProgrammedThere) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.chipPort = 0x2E;
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  expectProgramming(test::configTrace(run.platform()), 0x2E, probe(0x4E, {0xFF}) + probe(0x2E, {0x02, 0x16}),
                    registerTable(0x2E, kDefaultTable));
}

// On every candidate port the chip ends as the tables require, every
// logical device and global register compared with the test's own model,
// and S3 resume rebuilds it. UART 0's block asks for RS485, so the board
// pass writes too.
class CandidatePort : public testing::TestWithParam<uint16_t> {};

TEST_P(CandidatePort, ChipEndsAsTheTablesRequire) {
  const std::vector<uint8_t> board = {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF};
  sim::BootPlan plan = test::defaultPlan();
  plan.board.chipPort = GetParam();
  plan.board.boardTable = board;
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  sim::ChipRegisterFile expected = test::expectedRegisterFile(test::defaultProgram(board), test::powerOnRegisterFile());
  EXPECT_EQ(test::registerFileDifferences(expected, run.platform().chip()->registers()), std::vector<std::string>{});
  EXPECT_EQ(run.platform().chip()->reg(0, 0x61), 0xE8);
  EXPECT_EQ(run.platform().chip()->reg(0, 0xF0), 0x10);
  EXPECT_EQ(run.platform().chip()->reg(8, 0x30), 0x00);
  EXPECT_FALSE(run.platform().chip()->inConfigMode());
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->match) << testing::PrintToString(run.boot.s3()->differences);
}

std::string portName(const testing::TestParamInfo<uint16_t> &info) {
  char name[16];
  std::snprintf(name, sizeof name, "Port%04X", info.param);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Ports, CandidatePort, testing::Values(0x4E, 0x2E, 0x162E, 0x164E), portName);

// The model's comparison can fail: a boot whose board asks for RS232 is
// judged against the expectation for RS485, and the register is named.
TEST(RegisterFileOracle, NamesTheRegisterThatDiffers) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.boardTable = std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0xFF};
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  sim::ChipRegisterFile rs485 = test::expectedRegisterFile(
      test::defaultProgram(std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF}),
      test::powerOnRegisterFile());
  EXPECT_EQ(test::registerFileDifferences(rs485, run.platform().chip()->registers()),
            std::vector<std::string>{"logical device 0 register 0xF0: expected 0x10, chip has 0x00"});
}

TEST(Initialization, NoChipFailsAfterFiveProbesAndLeavesNothing) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.chipPort.reset();
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_NOT_FOUND);
  Trace expected;
  for (uint16_t port : {0x4E, 0x2E, 0x4E, 0x162E, 0x164E}) {
    expected = expected + probe(port, {0xFF});
  }
  EXPECT_EQ(test::configTrace(run.platform()), expected);
  EXPECT_TRUE(run.boot.driver().unloaded);
  EXPECT_TRUE(run.platform().faults().empty()) << run.platform().faults().front().what;
  EXPECT_TRUE(run.platform().leftoversOf(run.boot.driver().id).empty());
}

// Module state starts from the image's initial data at every boot: after a
// boot that moved the chip row to 0x2E, the next boot probes 0x4E first.
TEST(Initialization, EveryBootStartsFromTheImagesInitialData) {
  sim::BootPlan first = test::defaultPlan();
  first.board.chipPort = 0x2E;
  BootRun moved(first);
  ASSERT_EQ(moved.status, EFI_SUCCESS);
  BootRun second(test::defaultPlan());
  EXPECT_TRUE(startsWith(test::configTrace(second.platform()), probe(0x4E, {0x02, 0x16})));
}

struct HookTableCase {
  const char *name;
  std::vector<uint8_t> table;
  Trace writes;
};

class BoardHookTable : public testing::TestWithParam<HookTableCase> {};

// A board hook that supplies its own table replaces the default one whole.
TEST_P(BoardHookTable, ReplacesTheDefaultTable) {
  sim::BootPlan plan = test::testHooksPlan();
  plan.board.extraPointerPcds[0x7E570001] = GetParam().table;
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  Trace trace = test::configTrace(run.platform());
  expectProgramming(trace, 0x4E, probe(0x4E, {0x02, 0x16}), GetParam().writes);
  EXPECT_EQ(std::find(trace.begin(), trace.end(), Out(0x4E, 0x25)), trace.end()) << "the default table was written";
}

INSTANTIATE_TEST_SUITE_P(Table, BoardHookTable,
                         testing::Values(HookTableCase{"TwoPairs",
                                                       {0x07, 0x00, 0x30, 0x01, 0x00, 0x00},
                                                       registerTable(0x4E, {{0x07, 0x00}, {0x30, 0x01}})},
                                         HookTableCase{"EmptyTable", {0x00, 0x00}, {}},
                                         HookTableCase{"ZeroRegisterIsWritten",
                                                       {0x00, 0x05, 0x07, 0x00, 0x00, 0x00},
                                                       registerTable(0x4E, {{0x00, 0x05}, {0x07, 0x00}})}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Initialization, TestHooksWithoutTableUseTheDefault) {
  BootRun run(test::testHooksPlan());
  expectProgramming(test::configTrace(run.platform()), 0x4E, probe(0x4E, {0x02, 0x16}),
                    registerTable(0x4E, kDefaultTable));
}

struct RevisionCase {
  const char *name;
  bool testHooks;  // the test image requires UEFI 2.0
  uint32_t revision;
  EFI_STATUS status;
};

class Revision : public testing::TestWithParam<RevisionCase> {};

TEST_P(Revision, MinimumRevisionGate) {
  sim::BootPlan plan = GetParam().testHooks ? test::testHooksPlan() : test::defaultPlan();
  plan.board.systemTableRevision = GetParam().revision;
  BootRun run(plan);
  EXPECT_EQ(run.status, GetParam().status);
  if (GetParam().status == EFI_INCOMPATIBLE_VERSION) {
    // Nothing ran: no constructor, no port access, no event.
    EXPECT_TRUE(run.platform().bus().trace().empty());
    EXPECT_TRUE(run.platform().events().empty());
    EXPECT_TRUE(run.platform().leftoversOf(run.boot.driver().id).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Revision,
                         testing::Values(RevisionCase{"DefaultAcceptsZero", false, 0, EFI_SUCCESS},
                                         RevisionCase{"DefaultAccepts110", false, (1u << 16) | 10, EFI_SUCCESS},
                                         RevisionCase{"GateRefuses110", true, (1u << 16) | 10,
                                                      EFI_INCOMPATIBLE_VERSION},
                                         RevisionCase{"GateRefuses1FFFF", true, 0x0001FFFF, EFI_INCOMPATIBLE_VERSION},
                                         RevisionCase{"GateAccepts20", true, 2u << 16, EFI_SUCCESS}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Unload, OnlyTheSetupImageRegistersIt) {
  BootRun plain(test::defaultPlan());
  EXPECT_EQ(plain.boot.driver().loadedImage.Unload, nullptr);
  EXPECT_EQ(plain.platform().requestUnload(plain.boot.driver()), EFI_UNSUPPORTED);

  BootRun withSetup(test::setupPlan());
  ASSERT_NE(withSetup.boot.driver().loadedImage.Unload, nullptr);
  EXPECT_EQ(withSetup.platform().requestUnload(withSetup.boot.driver()), EFI_SUCCESS);
  EXPECT_TRUE(withSetup.boot.driver().unloaded);
  EXPECT_TRUE(withSetup.platform().faults().empty()) << withSetup.platform().faults().front().what;
}

// The setup variable is neither read nor written without the setup page:
// the store holds what the platform itself set as the boot began.
TEST(Initialization, DefaultImageLeavesVariablesAlone) {
  sim::NvStore platformOnly;
  { sim::Platform platform{test::defaultPlan().board, &platformOnly}; }
  BootRun run(test::defaultPlan());
  EXPECT_EQ(run.nv.writes(), platformOnly.writes());
  EXPECT_EQ(run.nv.all().size(), platformOnly.all().size());
  EXPECT_EQ(run.nv.serialize(), platformOnly.serialize());
}

}  // namespace

namespace {

// A module that fails in SMM withdraws every SMM notification it made, the
// variable-access one included, so no SMM notification calls into it later.
TEST(Initialization, FailedSmmModuleLeavesNothing) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.chipPort.reset();
  sim::ModulePlan smm;
  smm.smm = true;
  smm.imageName = "SmmModule";
  plan.modules.push_back(smm);
  BootRun run(plan);
  ASSERT_EQ(run.boot.modules().size(), 1u);
  EXPECT_EQ(run.boot.modules()[0]->entryStatus, EFI_NOT_FOUND);
  EXPECT_TRUE(run.platform().leftoversOf(run.boot.modules()[0]->id).empty());
  for (const sim::PlatformFault &fault : run.platform().faults()) {
    ADD_FAILURE() << fault.what;
  }
}

}  // namespace
