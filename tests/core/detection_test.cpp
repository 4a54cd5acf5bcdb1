// SPDX-License-Identifier: BSD-2-Clause-Patent
// Detection over the chip model: which ports are probed, in which order,
// and what the context and the chip row hold afterwards.
#include "core/sio.h"
#include "sim/firmware/nv_store.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::In;
using test::Out;
using test::probe;
using test::Trace;

// A chip row's port is the one the search tries first, and a port of 0 adds no probe of its own.
// An id2 of 0 means the second ID register is not compared, so a match on id1 alone is enough.
constexpr SIO_DEVICE_ENTRY Chip(UINT8 id1, UINT8 id2, UINT8 index, UINT16 port) {
  return {id1, id2, index, SIO_TYPE_CHIP, 0, 0, port, 0, 0, 0, 0};
}
// Placed ahead of the chip row in the built-in table, this row checks that the search passes over
// rows of other types: its 0x3E8 appears in no expected trace.
constexpr SIO_DEVICE_ENTRY Uart() { return {0x02, 0x16, 0, SIO_TYPE_UART, 0, 1, 0x3E8, 0, 0, 4, 0}; }
// The all-zero row ends a table. Each table needs one, since the driver gets only a pointer and no
// length.
constexpr SIO_DEVICE_ENTRY End() { return {}; }

// An empty chipPort means that no chip answers on any port. indexPort and chipIndex are the
// context's values after the search, on failure too, where indexPort is the last port probed.
struct DetectionCase {
  const char *name;
  std::optional<uint16_t> chipPort;
  uint8_t id1, id2;
  std::vector<SIO_DEVICE_ENTRY> table;
  EFI_STATUS status;
  uint16_t indexPort;
  uint8_t chipIndex;
  Trace trace;
};

// For each chip row the expected order is the row's own port, then 0x2E, 0x4E, 0x162E and 0x164E.
// A row that prefers 0x4E therefore probes it twice when nothing matches, and a failed search
// leaves 0x164E in the context.
std::vector<DetectionCase> Cases() {
  const std::vector<SIO_DEVICE_ENTRY> builtIn = {Uart(), Chip(0x02, 0x16, 0, 0x4E), End()};
  // A port where nothing answers reads 0xFF: the probe stops at 0x20.
  auto miss = [](uint16_t port) { return probe(port, {0xFF}); };
  // In LaterChipRowAfterMiss the chip at 0x2E answers 0x02 to a row that wants 0x05, so that probe
  // ends after one ID. The first row's remaining ports are still tried before the second row
  // matches at 0x2E.
  return {
      {"OnPreferredPort", 0x4E, 0x02, 0x16, builtIn, EFI_SUCCESS, 0x4E, 0, probe(0x4E, {0x02, 0x16})},
      {"Only2E", 0x2E, 0x02, 0x16, builtIn, EFI_SUCCESS, 0x2E, 0, miss(0x4E) + probe(0x2E, {0x02, 0x16})},
      {"Only164E", 0x164E, 0x02, 0x16, builtIn, EFI_SUCCESS, 0x164E, 0,
       miss(0x4E) + miss(0x2E) + miss(0x4E) + miss(0x162E) + probe(0x164E, {0x02, 0x16})},
      {"Absent", std::nullopt, 0, 0, builtIn, EFI_NOT_FOUND, 0x164E, 0,
       miss(0x4E) + miss(0x2E) + miss(0x4E) + miss(0x162E) + miss(0x164E)},
      {"SecondIdMismatch", 0x4E, 0x02, 0x17, builtIn, EFI_NOT_FOUND, 0x164E, 0,
       probe(0x4E, {0x02, 0x17}) + miss(0x2E) + probe(0x4E, {0x02, 0x17}) + miss(0x162E) + miss(0x164E)},
      {"SecondIdNotCompared",
       0x4E,
       0x02,
       0x99,
       {Chip(0x02, 0x00, 0, 0x4E), End()},
       EFI_SUCCESS,
       0x4E,
       0,
       probe(0x4E, {0x02})},
      {"FirstAnsweringChipRowWins",
       0x4E,
       0x02,
       0x16,
       {Chip(0x02, 0x16, 3, 0x4E), Chip(0x02, 0x16, 5, 0x2E), End()},
       EFI_SUCCESS,
       0x4E,
       3,
       probe(0x4E, {0x02, 0x16})},
      {"LaterChipRowAfterMiss",
       0x2E,
       0x02,
       0x16,
       {Chip(0x05, 0x55, 1, 0x4E), Chip(0x02, 0x16, 2, 0x2E), End()},
       EFI_SUCCESS,
       0x2E,
       2,
       miss(0x4E) + probe(0x2E, {0x02}) + miss(0x4E) + miss(0x162E) + miss(0x164E) + probe(0x2E, {0x02, 0x16})},
      {"PreferredPortZero",
       0x2E,
       0x02,
       0x16,
       {Chip(0x02, 0x16, 0, 0x0000), End()},
       EFI_SUCCESS,
       0x2E,
       0,
       probe(0x2E, {0x02, 0x16})},
      {"FirstRowIsEnd", 0x4E, 0x02, 0x16, {End()}, EFI_NOT_FOUND, 0x4E, 0, {}},
  };
}

class Detection : public testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, ProbesInOrderAndRecordsThePort) {
  const DetectionCase &c = GetParam();
  sim::BoardConfig board;
  board.chipPort = c.chipPort;
  board.chipId1 = c.id1;
  board.chipId2 = c.id2;
  sim::NvStore nv;
  sim::Platform platform(board, &nv);
  test::connectUnitHardware();
  // The search writes the port it found into the matching row, so it works on a copy and the
  // shared case stays as it was.
  std::vector<SIO_DEVICE_ENTRY> table = c.table;
  // The starting port of 0x4E is what FirstRowIsEnd expects to find unchanged, as no probe runs
  // there.
  gSioChipContext = {0, 0x02, 0x16, 0x004E, 0};
  gSioDeviceTable = table.data();
  // The trace is compared whole, so accesses made during setup have to be dropped first.
  platform.bus().clearTrace();

  EXPECT_EQ(SioLocateChip(), c.status);
  EXPECT_EQ(test::configTrace(platform), c.trace);
  EXPECT_EQ(gSioChipContext.IndexPort, c.indexPort);
  EXPECT_EQ(gSioChipContext.ChipIndex, c.chipIndex);
  EXPECT_EQ(gSioChipContext.RecordSwitch, 0);
  for (const SIO_DEVICE_ENTRY &row : table) {
    // Only the row that matched must hold the found port. In Only2E its BaseAddress goes from 0x4E
    // to 0x2E.
    if (row.Type == SIO_TYPE_CHIP && c.status == EFI_SUCCESS && row.ChipIndex == c.chipIndex) {
      EXPECT_EQ(row.BaseAddress, c.indexPort);
    }
  }
  for (const test::Io &io : test::configTrace(platform)) {
    EXPECT_FALSE(io.out && io.value == 0xAA) << "a probe wrote the exit key";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Detection, testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The context names the chip that answered, as its row does: the SSDT
// publishes these bytes. A row that does not compare register 0x21 leaves
// the second byte unknown (0), not the built-in chip's.
TEST(DetectionIds, TheMatchedRowsIdsAreTheContexts) {
  struct IdCase {
    SIO_DEVICE_ENTRY matching;
    uint8_t chipId1, chipId2;
  };
  // The same chip, 0x07 and 0x35, answers both times; only the row's second ID differs.
  for (const IdCase &c : {IdCase{Chip(0x07, 0x35, 1, 0x2E), 0x07, 0x35}, IdCase{Chip(0x07, 0x00, 2, 0x2E), 0x07, 0}}) {
    sim::BoardConfig board;
    board.chipPort = 0x2E;
    board.chipId1 = 0x07;
    board.chipId2 = 0x35;
    sim::NvStore nv;
    sim::Platform platform(board, &nv);
    test::connectUnitHardware();
    std::vector<SIO_DEVICE_ENTRY> table = {Chip(0x02, 0x16, 0, 0x4E), c.matching, End()};
    // Starting from the IDs 0x02 and 0x16 makes a stale byte show: a second ID left at 0x16 would
    // fail both cases.
    gSioChipContext = {0, 0x02, 0x16, 0x004E, 0};
    gSioDeviceTable = table.data();
    ASSERT_EQ(SioLocateChip(), EFI_SUCCESS);
    EXPECT_EQ(gSioChipContext.ChipIndex, c.matching.ChipIndex);
    EXPECT_EQ(gSioChipContext.ChipId1, c.chipId1);
    EXPECT_EQ(gSioChipContext.ChipId2, c.chipId2);
  }
}

// A failed search leaves the chip row unchanged.
TEST(DetectionRow, MissLeavesTheRow) {
  sim::BoardConfig board;
  board.chipPort.reset();
  sim::NvStore nv;
  sim::Platform platform(board, &nv);
  test::connectUnitHardware();
  // Index 7 differs from the context's 0, so a miss that still copied the row's index would be
  // caught.
  SIO_DEVICE_ENTRY row = Chip(0x02, 0x16, 7, 0x4E);
  gSioChipContext = {0, 0x02, 0x16, 0x004E, 0};
  EXPECT_EQ(SioDetectChip(&row), 0);
  EXPECT_EQ(row.BaseAddress, 0x4E);
  EXPECT_EQ(gSioChipContext.ChipIndex, 0);
}

}  // namespace
