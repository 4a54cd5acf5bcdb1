// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board resource table's search and block walk, over the driver's own
// routines, with tables held in buffers of their exact size so that a walk
// that reads past a table is caught.
#include "core/board_table.h"

#include <memory>
#include <vector>

#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

// The example table: UART 0 with a COM-mode record (flag 1, RS485) and a
// DOS name, then UART 1 with a COM-mode record of flag 0.
std::vector<uint8_t> ExampleTable() {
  return {0x00, 0x04, 0x01, 0x00,                                               // UART 0
          0x02, 0x04, 0x01, 0x01,                                               // COM mode
          0x03, 0x0D, 0x01, 'C',  'O', 'M', '1', 'N', 'A', 'M', 'E', ' ', ' ',  // DOS name
          0x00, 0x04, 0x01, 0x01,                                               // UART 1
          0x02, 0x04, 0x00, 0x00,                                               // COM mode, flag 0
          0xFF};
}

// Holds a table in a heap block of exactly its size and points the
// driver's board-table state at it.
class BoardTable {
 public:
  explicit BoardTable(const std::vector<uint8_t> &bytes) : size_(bytes.size()), bytes_(new uint8_t[bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
    gSioBoardTable = bytes_.get();
    gSioBoardTableEnd = bytes_.get() + size_;
  }
  ~BoardTable() {
    gSioBoardTable = nullptr;
    gSioBoardTableEnd = nullptr;
  }
  // Offset of the record a search stops on, or -1 for a null cursor.
  long find(uint8_t type, uint8_t instance, uint8_t chipIndex = 0) const {
    const UINT8 *cursor = bytes_.get();
    SioFindBoardDevice(&cursor, chipIndex, type, instance);
    return cursor == nullptr ? -1 : cursor - bytes_.get();
  }
  const uint8_t *at(size_t offset) const { return bytes_.get() + offset; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

struct SearchCase {
  const char *name;
  std::vector<uint8_t> table;
  uint8_t type;
  uint8_t instance;
  uint8_t chipIndex;
  long found;  // offset of the device record, -1 for none
};

class BoardSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(BoardSearch, StopsOnTheDeviceRecordOrReturnsNull) {
  const SearchCase &c = GetParam();
  BoardTable table(c.table);
  EXPECT_EQ(table.find(c.type, c.instance, c.chipIndex), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardSearch,
    testing::Values(
        SearchCase{"Uart0IsTheFirstRecord", ExampleTable(), 0x01, 0, 0, 0},
        // Steps over records of lengths 4, 4 and 13.
        SearchCase{"Uart1AfterThreeRecords", ExampleTable(), 0x01, 1, 0, 21},
        SearchCase{"NoLpt", ExampleTable(), 0x03, 0, 0, -1},
        SearchCase{"ChipIndexIsNotUsed", ExampleTable(), 0x01, 1, 5, 21},
        SearchCase{"OneByteEndTable", {0xFF}, 0x01, 0, 0, -1},
        // A COM-mode record whose bytes look like a device match
        // is not a device record.
        SearchCase{"SubRecordsAreNotMatched", {0x00, 0x04, 0x03, 0x00, 0x02, 0x04, 0x01, 0x00, 0xFF}, 0x01, 0, 0, -1},
        // The first of two blocks for the same device wins.
        SearchCase{"FirstOfTwoBlocks", {0x00, 0x04, 0x01, 0x00, 0x00, 0x04, 0x01, 0x00, 0xFF}, 0x01, 0, 0, 0},
        // Malformed tables: each walk ends, and nothing past the
        // table is read.
        SearchCase{"ZeroLengthEndsTheWalk", {0x02, 0x00, 0x00, 0x04, 0x01, 0x00, 0xFF}, 0x01, 0, 0, -1},
        SearchCase{"LengthOneEndsTheWalk", {0x02, 0x01, 0x00, 0x04, 0x01, 0x00, 0xFF}, 0x01, 0, 0, -1},
        SearchCase{"ZeroLengthDeviceRecordIsNoMatch", {0x00, 0x00, 0x01, 0x00, 0xFF}, 0x01, 0, 0, -1},
        SearchCase{"NoEndRecord", {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01}, 0x01, 1, 0, -1},
        SearchCase{"LengthRunsPastTheTable", {0x02, 0xF0, 0x00, 0x04, 0x01, 0x00}, 0x01, 0, 0, -1},
        SearchCase{"DeviceRecordCutShort", {0x02, 0x02, 0x00, 0x02}, 0x01, 0, 0, -1},
        SearchCase{"DeviceRecordCutShortAtItsFields", {0x02, 0x02, 0x00, 0x04, 0x01}, 0x01, 0, 0, -1},
        // A device record of three bytes has no instance of its own: the
        // byte after it is the next record's kind. It is passed over and
        // the search goes on to the whole record after it.
        SearchCase{"DeviceRecordShorterThanItsKind", {0x00, 0x03, 0x01, 0x00, 0x04, 0x01, 0x00, 0xFF}, 0x01, 0, 0, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardSearchNull, NoTableLeavesTheCursorNull) {
  gSioBoardTable = nullptr;
  gSioBoardTableEnd = nullptr;
  const UINT8 *cursor = nullptr;
  SioFindBoardDevice(&cursor, 0, 0x01, 0);
  EXPECT_EQ(cursor, nullptr);
}

// A search that starts on a matching device record returns at once.
TEST(BoardSearchStart, StartingOnAMatchDoesNotMove) {
  BoardTable table(ExampleTable());
  const UINT8 *cursor = table.at(21);
  SioFindBoardDevice(&cursor, 0, 0x01, 1);
  EXPECT_EQ(cursor, table.at(21));
}

struct BlockCase {
  const char *name;
  std::vector<uint8_t> table;
  std::vector<size_t> records;         // offsets the walk visits after the device record
  std::vector<size_t> comModeRecords;  // of those, the COM-mode records whose four bytes fit
};

class BoardBlock : public testing::TestWithParam<BlockCase> {};

// The block walk of the consumers: from the device record to the next
// device or end record, never past the table.
TEST_P(BoardBlock, VisitsTheBlocksRecords) {
  BoardTable table(GetParam().table);
  std::vector<size_t> visited;
  for (const UINT8 *record = SioNextBlockRecord(table.at(0)); record != nullptr; record = SioNextBlockRecord(record)) {
    visited.push_back(static_cast<size_t>(record - table.at(0)));
  }
  EXPECT_EQ(visited, GetParam().records);
}

// The walk over one kind of record in a block: COM-mode records (kind 2)
// whose four bytes lie within the table, other kinds stepped over.
TEST_P(BoardBlock, VisitsTheComModeRecordsThatFit) {
  BoardTable table(GetParam().table);
  std::vector<size_t> visited;
  for (const UINT8 *record = SioNextBlockRecordOf(table.at(0), 0x02, 4); record != nullptr;
       record = SioNextBlockRecordOf(record, 0x02, 4)) {
    visited.push_back(static_cast<size_t>(record - table.at(0)));
  }
  EXPECT_EQ(visited, GetParam().comModeRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardBlock,
    testing::Values(
        BlockCase{"ExampleFirstBlock", ExampleTable(), {4, 8}, {4}},
        BlockCase{"UnknownKindsAreSteppedOver",
                  {0x00, 0x04, 0x01, 0x00, 0x09, 0x03, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF},
                  {4, 7},
                  {7}},
        BlockCase{"TwoComModeRecordsAroundADosName",
                  {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x00, 0x03, 0x03, 0x00, 0x02, 0x04, 0x00, 0x01, 0xFF},
                  {4, 8, 11},
                  {4, 11}},
        BlockCase{"EmptyBlock", {0x00, 0x04, 0x01, 0x00, 0xFF}, {}, {}},
        BlockCase{"NoEndRecord", {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01}, {4}, {4}},
        BlockCase{"ComModeCutByTheTableEnd", {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01}, {4}, {}},
        BlockCase{"ZeroLengthEndsTheBlock", {0x00, 0x04, 0x01, 0x00, 0x02, 0x00, 0x02, 0x04, 0x01, 0x01}, {}, {}},
        BlockCase{"HeadPastTheTable", {0x00, 0x04, 0x01, 0x00, 0x02}, {}, {}},
        // A three-byte COM-mode record ends before its default byte; the
        // byte after it is the next record's kind, not its default.
        BlockCase{
            "ComModeShorterThanItsKind", {0x00, 0x04, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01, 0x02, 0xFF}, {4, 7}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The walk by kind holds every kind to its record's length: a DOS-name
// record (kind 3) of five bytes has no ten-byte name, and the name read
// would be the next record's bytes. Only the whole one is visited.
TEST(BoardBlockOfKind, PassesOverARecordShorterThanItsKind) {
  BoardTable table({0x00, 0x04, 0x01, 0x00, 0x03, 0x05, 0x01, 'C', 'O', 0x03, 0x0D, 0x01,
                    'C',  'O',  'M',  '2',  ' ',  ' ',  ' ',  ' ', ' ', ' ',  0xFF});
  std::vector<size_t> visited;
  for (const UINT8 *record = SioNextBlockRecordOf(table.at(0), 0x03, 13); record != nullptr;
       record = SioNextBlockRecordOf(record, 0x03, 13)) {
    visited.push_back(static_cast<size_t>(record - table.at(0)));
  }
  EXPECT_EQ(visited, std::vector<size_t>{9});
}

}  // namespace
