// SPDX-License-Identifier: BSD-2-Clause-Patent
// Budgets the driver is held to: the sizes of the firmware images, the
// configuration-port accesses of a boot against the minimal sequence, and
// the boot-script size against one 20-byte record per recorded write.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/formats/boot_script_view.h"
#include "support/sim_test_support.h"

namespace {

struct ImageBudget {
  const char *name;
  const char *path;
  uintmax_t maxBytes;
};

void PrintTo(const ImageBudget &budget, std::ostream *out) { *out << budget.name; }

class ImageSize : public testing::TestWithParam<ImageBudget> {};

TEST_P(ImageSize, StaysWithinBudget) {
  const ImageBudget &budget = GetParam();
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(budget.path, error);
  ASSERT_FALSE(error) << budget.path << ": " << error.message();
  EXPECT_LE(size, budget.maxBytes) << budget.path;
}

INSTANTIATE_TEST_SUITE_P(Budgets, ImageSize,
                         // Each image is held to its target: 12,000 bytes for the default image
                         // (10,848 measured, with the standard Super I/O children, the ACPI table and
                         // S3 save-state paths and the CPUID frequency) and 24 KiB for the setup image
                         // (24,320 measured, with the whole setup page and the children).
                         testing::Values(ImageBudget{"Default", MARLOWBECK_EFI_IMAGE, 12000},
                                         ImageBudget{"Setup", MARLOWBECK_EFI_SETUP_IMAGE, 24576}),
                         [](const testing::TestParamInfo<ImageBudget> &info) { return std::string(info.param.name); });

// A boards' COM-mode records that the board pass applies: those with flag 1
// in the block of UART instance 0, the one UART the device table enables.
struct BoardCase {
  const char *name;
  std::optional<std::vector<uint8_t>> table;
  unsigned appliedComModeRecords;
};

void PrintTo(const BoardCase &board, std::ostream *out) { *out << board.name; }

// 6 detection accesses, 2 enter keys, 12 register pairs, the hook pass's
// two pairs (0x07 = 8, 0x30 = 0) and the exit key; each applied COM-mode
// record selects register 0x07 (2), reads 0xF0 (2) and writes it (2).
unsigned minimalAccesses(unsigned applied) { return 37 + 6 * applied; }
// Every one of those but the detection and the register reads' index
// writes and data reads is recorded.
unsigned minimalRecords(unsigned applied) { return 31 + 4 * applied; }

class MinimalBoot : public testing::TestWithParam<BoardCase> {
 protected:
  test::BootRun boot() {
    sim::BootPlan plan = test::defaultPlan();
    plan.board.boardTable = GetParam().table;
    return test::BootRun(plan);
  }
};

TEST_P(MinimalBoot, MakesExactlyTheMinimalPortAccesses) {
  test::BootRun run = boot();
  ASSERT_EQ(run.status, EFI_SUCCESS);
  test::Trace trace = test::configTrace(run.platform());
  EXPECT_EQ(trace.size(), minimalAccesses(GetParam().appliedComModeRecords)) << testing::PrintToString(trace);
}

TEST_P(MinimalBoot, BootScriptHoldsOneTwentyByteRecordPerRecordedWrite) {
  test::BootRun run = boot();
  ASSERT_EQ(run.status, EFI_SUCCESS);
  std::optional<sim::ScriptStateView> state = sim::dxeScriptState(run.platform());
  ASSERT_TRUE(state.has_value());
  bool closed = state->closed != 0;
  sim::ScriptStateView span = *state;
  if (closed) {
    span.tableLength += sim::kScriptEndLength;
  }
  std::vector<uint8_t> bytes = sim::scriptTableBytes(run.platform(), span);
  sim::ParsedScript script =
      sim::parseBootScript(bytes.data(), bytes.size(), closed ? sim::ScriptEnd::Required : sim::ScriptEnd::Optional);
  ASSERT_TRUE(script.ok) << script.error;

  unsigned records = minimalRecords(GetParam().appliedComModeRecords);
  EXPECT_EQ(script.writes.size(), records);
  uint32_t length = closed ? script.headerTableLength : state->tableLength + uint32_t{sim::kScriptEndLength};
  EXPECT_EQ(length, 13 + 20 * records + 3);
}

const std::vector<uint8_t> kUart0ComMode = {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Boards, MinimalBoot,
    testing::Values(
        BoardCase{"NoBoardTable", std::nullopt, 0}, BoardCase{"EmptyTable", std::vector<uint8_t>{0xFF}, 0},
        BoardCase{"Rs485Record", kUart0ComMode, 1},
        BoardCase{"Rs232Record", std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0xFF}, 1},
        BoardCase{"TwoRecordsBothApplied",
                  std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0x02, 0x04, 0x01, 0x00, 0xFF},
                  2},
        // Flags 0 and 2 are not 1, a disabled UART's block and a record
        // behind the next device record are not the enabled UART's.
        BoardCase{"FlagsOtherThanOne",
                  std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x00, 0x01, 0x02, 0x04, 0x02, 0x01, 0xFF},
                  0},
        BoardCase{"OtherUartInstance", std::vector<uint8_t>{0x00, 0x04, 0x01, 0x01, 0x02, 0x04, 0x01, 0x01, 0xFF}, 0},
        BoardCase{"RecordInNextBlock",
                  std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x00, 0x04, 0x03, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF},
                  0},
        // marlowbeck-sim's default board: the COM-mode record and a DOS name.
        BoardCase{"ComModeAndDosName",
                  std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01,
                                       'C',  'O',  'M',  '1',  0,    0,    0,    0,    0,    0,    0xFF},
                  1}),
    [](const testing::TestParamInfo<BoardCase> &info) { return std::string(info.param.name); });

}  // namespace
