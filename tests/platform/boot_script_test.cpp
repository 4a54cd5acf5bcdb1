// SPDX-License-Identifier: BSD-2-Clause-Patent
// The S3 boot-script writer called directly inside a loaded test image:
// record bytes, table creation and growth, closing at DXE SMM ready-to-lock,
// the SMM side after locking, and register access with the record switch.
#include <algorithm>
#include <memory>

#include "sim/services/lock_box_service.h"
#include "support/boot_script_harness.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::ioWriteRecord;
using test::WriterModule;
using test::WriterPlatform;

constexpr uint64_t kPage = 4096;

std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

const sim::Allocation *allocationAt(sim::Platform &platform, uint64_t address) {
  return platform.memory().find(reinterpret_cast<const void *>(address));
}

class Writer : public testing::Test {
 protected:
  WriterPlatform board;
  WriterModule module{board.platform(), "Writer", false};
  void SetUp() override { module.construct(); }
};

TEST_F(Writer, FirstRecordCreatesAFourPageTableOfLength33) {
  sim::ScriptStateView before = board.dxeState();
  const sim::Allocation *statePage = allocationAt(board.platform(), before.address);
  ASSERT_NE(statePage, nullptr);
  EXPECT_TRUE(statePage->pages);
  EXPECT_EQ(statePage->type, EfiACPIMemoryNVS);
  EXPECT_LE(before.address + kPage, 1ull << 32);
  EXPECT_EQ(before.tableBase, 0u);

  ASSERT_EQ(module.ioWrite8(0x4E, 0x07), EFI_SUCCESS);
  sim::ScriptStateView state = board.dxeState();
  EXPECT_EQ(state.tableLength, 33u);
  EXPECT_EQ(state.tablePages, 4u);
  EXPECT_EQ(state.closed, 0u);
  const sim::Allocation *table = allocationAt(board.platform(), state.tableBase);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size, 4 * kPage);
  EXPECT_EQ(table->type, EfiACPIMemoryNVS);
  EXPECT_LE(state.tableBase + 4 * kPage, 1ull << 32);

  // Header: opcode 0x00AA, length 13, TableLength field 0 while open; the
  // unnamed bytes 3-4 and 9-12 are written as zeros (fresh memory holds
  // 0xAF), so the bytes never depend on the allocation.
  std::vector<uint8_t> header = {0xAA, 0x00, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> expected = header;
  for (uint8_t byte : ioWriteRecord(0x4E, 0x07)) {
    expected.push_back(byte);
  }
  EXPECT_EQ(board.tableBytes(state, 33), expected);
  EXPECT_EQ(ioWriteRecord(0x4E, 0x07),
            (std::vector<uint8_t>{0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                  0x00, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}));
}

TEST_F(Writer, RecordLengthFollowsWidthAndCount) {
  struct Case {
    uint32_t width;
    size_t count;
    uint8_t length;
  };
  const std::vector<Case> cases = {{0, 1, 20}, {1, 3, 25},    {2, 2, 27}, {3, 1, 27},
                                   {0, 0, 19}, {0, 236, 255}, {4, 1, 20} /* width AND 3 */};
  std::vector<uint8_t> data(236);
  for (size_t i = 0; i < data.size(); i++) {
    data[i] = static_cast<uint8_t>(i + 1);
  }
  uint32_t offset = 13;
  for (const Case &c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " count " + std::to_string(c.count));
    ASSERT_EQ(module.ioWrite(c.width, 0x1234, c.count, data.data()), EFI_SUCCESS);
    sim::ScriptStateView state = board.dxeState();
    EXPECT_EQ(state.tableLength, offset + c.length);
    std::vector<uint8_t> record = slice(board.tableBytes(state, state.tableLength), offset, c.length);
    EXPECT_EQ(record[2], c.length);
    EXPECT_EQ(record[3], c.width);
    EXPECT_EQ(record[7], c.count & 0xFF);
    EXPECT_EQ(record[11], 0x34);
    EXPECT_EQ(record[12], 0x12);
    EXPECT_EQ(slice(record, 19, c.length - 19), slice(data, 0, c.length - 19));
    offset += c.length;
  }
}

// Data an 8-bit record length cannot describe is refused before anything
// is written; so is a record whose data pointer is null.
TEST_F(Writer, RefusesDataBeyond236BytesAndNullData) {
  struct Case {
    uint32_t width;
    uint64_t count;
    bool nullData;
  };
  const std::vector<Case> cases = {{0, 237, false}, {1, 119, false},        {2, 60, false},
                                   {3, 30, false},  {3, 1ull << 62, false}, {0, 1, true}};
  std::vector<uint8_t> data(4096);
  unsigned allocations = board.platform().memory().allocationCount();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.count));
    EXPECT_EQ(module.ioWrite(c.width, 0x4E, c.count, c.nullData ? nullptr : data.data()), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(board.dxeState().tableBase, 0u);
  EXPECT_EQ(board.platform().memory().allocationCount(), allocations);
}

TEST_F(Writer, Record409MovesTheTableToSixPages) {
  for (int i = 0; i < 408; i++) {
    ASSERT_EQ(module.ioWrite8(0x4E, static_cast<uint8_t>(i)), EFI_SUCCESS);
  }
  sim::ScriptStateView full = board.dxeState();
  EXPECT_EQ(full.tableLength, 8173u);
  EXPECT_EQ(full.tablePages, 4u);
  std::vector<uint8_t> before = board.tableBytes(full, full.tableLength);

  ASSERT_EQ(module.ioWrite8(0x4F, 0x99), EFI_SUCCESS);
  sim::ScriptStateView grown = board.dxeState();
  EXPECT_EQ(grown.tablePages, 6u);
  EXPECT_EQ(grown.tableLength, 8193u);
  EXPECT_NE(grown.tableBase, full.tableBase);
  EXPECT_EQ(allocationAt(board.platform(), full.tableBase), nullptr) << "the old four pages are freed";
  const sim::Allocation *table = allocationAt(board.platform(), grown.tableBase);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size, 6 * kPage);
  EXPECT_LE(grown.tableBase + 6 * kPage, 1ull << 32);
  std::vector<uint8_t> after = board.tableBytes(grown, grown.tableLength);
  EXPECT_EQ(slice(after, 0, before.size()), before);
  EXPECT_EQ(slice(after, 8173, 20), ioWriteRecord(0x4F, 0x99));
}

// The open table keeps room for the end record: a record that fits only
// without it moves the table.
TEST_F(Writer, GrowthLeavesRoomForTheEndRecord) {
  struct Case {
    size_t lastCount;  // of a width-0 record after 407 one-byte records (8153 bytes)
    uint32_t tableLength;
    uint16_t pages;
  };
  const Case cases[] = {{17, 8189, 4} /* end record ends at byte 8192 */, {19, 8191, 6}};
  std::vector<uint8_t> data(19, 0x5A);
  for (const Case &c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.lastCount));
    WriterPlatform fresh;
    WriterModule writer(fresh.platform(), "Writer", false);
    writer.construct();
    for (int i = 0; i < 407; i++) {
      ASSERT_EQ(writer.ioWrite8(0x4E, 0x01), EFI_SUCCESS);
    }
    ASSERT_EQ(fresh.dxeState().tableLength, 8153u);
    ASSERT_EQ(writer.ioWrite(0, 0x4E, c.lastCount, data.data()), EFI_SUCCESS);
    EXPECT_EQ(fresh.dxeState().tableLength, c.tableLength);
    EXPECT_EQ(fresh.dxeState().tablePages, c.pages);
  }
}

TEST_F(Writer, FailedAllocationsLeaveTheTableAsItWas) {
  auto &faults = board.platform().memory().faults();
  faults.failIf = [](const sim::Allocation &a) { return a.pages; };
  EXPECT_EQ(module.ioWrite8(0x4E, 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(board.dxeState().tableBase, 0u);

  faults.failIf = nullptr;
  for (int i = 0; i < 408; i++) {
    ASSERT_EQ(module.ioWrite8(0x4E, 2), EFI_SUCCESS);
  }
  sim::ScriptStateView full = board.dxeState();
  std::vector<uint8_t> before = board.tableBytes(full, full.tableLength);
  faults.failIf = [](const sim::Allocation &a) { return a.pages; };
  EXPECT_EQ(module.ioWrite8(0x4E, 3), EFI_OUT_OF_RESOURCES);
  sim::ScriptStateView after = board.dxeState();
  EXPECT_EQ(after.tableBase, full.tableBase);
  EXPECT_EQ(after.tableLength, full.tableLength);
  EXPECT_EQ(after.tablePages, 4u);
  EXPECT_EQ(board.tableBytes(after, after.tableLength), before);
}

TEST(WriterWithoutState, RecordFailsWithoutTouchingMemory) {
  WriterPlatform board;
  board.platform().memory().faults().failIf = [](const sim::Allocation &a) {
    return a.pages && a.type == EfiACPIMemoryNVS && a.size == kPage;
  };
  WriterModule module(board.platform(), "Writer", false);
  module.construct();
  EXPECT_EQ(board.platform().pcd64(sim::kBootScriptPcdTokenSpace, sim::kBootScriptDxeStateToken), 0u);
  board.platform().memory().faults().failIf = nullptr;
  unsigned allocations = board.platform().memory().allocationCount();
  EXPECT_EQ(module.ioWrite8(0x4E, 0x07), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(board.platform().memory().allocationCount(), allocations);
  EXPECT_TRUE(board.lockBox().messages().empty());
}

// ---- Closing --------------------------------------------------------------------

TEST_F(Writer, ClosingWithRecordsSavesTheThreeLockBoxes) {
  ASSERT_EQ(module.ioWrite8(0x4E, 0x77), EFI_SUCCESS);
  ASSERT_EQ(module.ioWrite8(0x4E, 0x07), EFI_SUCCESS);
  board.installDxeSmmReadyToLock();

  sim::ScriptStateView state = board.dxeState();
  EXPECT_EQ(state.closed, 1u);
  EXPECT_EQ(state.tableLength, 53u);
  std::vector<uint8_t> table = board.tableBytes(state, 56);
  EXPECT_EQ(slice(table, 53, 3), (std::vector<uint8_t>{0xFF, 0x00, 0x03}));
  EXPECT_EQ(slice(table, 5, 4), (std::vector<uint8_t>{56, 0, 0, 0}));

  EXPECT_EQ(board.box(sim::kScriptTableLockBox), table);
  EXPECT_EQ(board.box(sim::kScriptTableCopyLockBox), table);
  std::vector<uint8_t> base(8);
  std::memcpy(base.data(), &state.tableBase, 8);
  EXPECT_EQ(board.box(sim::kScriptTableAddressLockBox), base);
  EXPECT_EQ(board.lockBox().find(sim::kScriptTableLockBox)->attributes, 1u);
  EXPECT_EQ(board.lockBox().find(sim::kScriptTableCopyLockBox)->attributes, 0u);
  EXPECT_EQ(board.lockBox().find(sim::kScriptTableAddressLockBox)->attributes, 1u);

  struct Expected {
    uint32_t command;
    const EFI_GUID *guid;
    uint64_t sizeOfBlock;
  };
  const std::vector<Expected> order = {{1, &sim::kScriptTableLockBox, 48},
                                       {4, &sim::kScriptTableLockBox, 40},
                                       {1, &sim::kScriptTableCopyLockBox, 48},
                                       {1, &sim::kScriptTableAddressLockBox, 48},
                                       {4, &sim::kScriptTableAddressLockBox, 40}};
  const auto &messages = board.lockBox().messages();
  ASSERT_EQ(messages.size(), order.size());
  for (size_t i = 0; i < order.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].command, order[i].command);
    EXPECT_TRUE(sim::sameGuid(messages[i].guid, *order[i].guid));
    EXPECT_EQ(messages[i].messageLength, order[i].sizeOfBlock);
    EXPECT_EQ(messages[i].dataLength, order[i].sizeOfBlock);
    EXPECT_EQ(messages[i].commSize, 24 + order[i].sizeOfBlock);
    EXPECT_EQ(messages[i].answer, EFI_SUCCESS);
  }
  EXPECT_EQ(messages[0].length, 56u);
  EXPECT_EQ(messages[3].buffer, state.address);
  EXPECT_EQ(messages[3].length, 8u);

  // A second signal changes nothing.
  board.installDxeSmmReadyToLock();
  EXPECT_EQ(board.lockBox().messages().size(), order.size());
  EXPECT_EQ(board.tableBytes(board.dxeState(), 56), table);
}

TEST_F(Writer, ClosingWithoutRecordsSavesOnlyTheZeroAddress) {
  board.installDxeSmmReadyToLock();
  sim::ScriptStateView state = board.dxeState();
  EXPECT_EQ(state.closed, 1u);
  EXPECT_EQ(state.tableBase, 0u);
  EXPECT_EQ(board.lockBox().find(sim::kScriptTableLockBox), nullptr);
  EXPECT_EQ(board.lockBox().find(sim::kScriptTableCopyLockBox), nullptr);
  EXPECT_EQ(board.box(sim::kScriptTableAddressLockBox), std::vector<uint8_t>(8, 0));
  // The two table saves never leave the client; the attribute request for
  // the table finds no lock box.
  const auto &messages = board.lockBox().messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].command, 4u);
  EXPECT_EQ(messages[0].answer, EFI_NOT_FOUND);
  EXPECT_EQ(messages[1].command, 1u);
  EXPECT_TRUE(sim::sameGuid(messages[1].guid, sim::kScriptTableAddressLockBox));
  EXPECT_EQ(messages[2].command, 4u);
}

TEST_F(Writer, RecordsAfterClosingOutsideSmmAreRefused) {
  ASSERT_EQ(module.ioWrite8(0x4E, 0x77), EFI_SUCCESS);
  board.installDxeSmmReadyToLock();
  sim::ScriptStateView closed = board.dxeState();
  std::vector<uint8_t> table = board.tableBytes(closed, closed.tableLength + 3);
  size_t messages = board.lockBox().messages().size();

  EXPECT_EQ(module.ioWrite8(0x4E, 0x07), EFI_OUT_OF_RESOURCES);
  sim::ScriptStateView after = board.dxeState();
  EXPECT_EQ(after.tableLength, closed.tableLength);
  EXPECT_EQ(board.tableBytes(after, after.tableLength + 3), table);
  EXPECT_EQ(board.box(sim::kScriptTableLockBox), table);
  EXPECT_EQ(board.lockBox().messages().size(), messages);
}

// With the protocol installed before the module starts, the signal of the
// constructor closes the table at once; initialization's records are then
// refused like any record after closing.
TEST(WriterStartedAfterLock, ClosesAtOnce) {
  WriterPlatform board;
  board.installDxeSmmReadyToLock();
  WriterModule module(board.platform(), "Writer", false);
  module.construct();
  EXPECT_EQ(board.dxeState().closed, 1u);
  EXPECT_EQ(module.ioWrite8(0x4E, 0x77), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(board.box(sim::kScriptTableAddressLockBox), std::vector<uint8_t>(8, 0));
}

// ---- The two ready-to-lock signals in any order -----------------------------------

enum class Lock { Dxe, Smm };

struct LockOrderCase {
  const char *name;
  std::vector<Lock> signals;
  // The DXE module goes away before the SMM module starts, and a new DXE
  // module writes last, as in the fuzz input that found the fault.
  bool firstModuleLeaves;
};

class LockOrder : public testing::TestWithParam<LockOrderCase> {};

// A DXE module writes one record, an SMM module starts, the signals come,
// then the SMM module writes 33 records of 255 bytes (more than an open
// table holds without growing) and a DXE module writes again. Whatever the
// order, the table is closed once, the SMM records are appended in place,
// the DXE instance keeps pointing at the live table, the DXE record is
// refused and the resume replays all 34 records.
TEST_P(LockOrder, TableStaysWholeAndClosedOnce) {
  const LockOrderCase &c = GetParam();
  WriterPlatform board;
  auto dxe = std::make_unique<WriterModule>(board.platform(), "Dxe", false);
  dxe->construct();
  std::vector<uint8_t> data(236, 0x5A);
  ASSERT_EQ(dxe->ioWrite(0, 0x4E, 1, data.data()), EFI_SUCCESS);
  if (c.firstModuleLeaves) {
    dxe->destruct();
  }
  WriterModule smm(board.platform(), "Smm", true);
  smm.construct();
  for (Lock signal : c.signals) {
    if (signal == Lock::Dxe) {
      board.installDxeSmmReadyToLock();
    } else {
      board.installSmmReadyToLock();
    }
  }
  for (int i = 0; i < 33; i++) {
    ASSERT_EQ(smm.ioWrite(0, 0x4E, 236, data.data()), EFI_SUCCESS) << "record " << i;
  }

  sim::ScriptStateView dxeState = board.dxeState();
  sim::ScriptStateView smmState = board.smmState();
  EXPECT_EQ(dxeState.closed, 1u);
  EXPECT_EQ(dxeState.tableLength, 33u);
  EXPECT_EQ(smmState.closed, 1u);
  EXPECT_EQ(smmState.smmSide, 1u);
  EXPECT_EQ(smmState.tableBase, dxeState.tableBase) << "the table moved";
  EXPECT_EQ(smmState.tablePages, 4u);
  EXPECT_EQ(smmState.tableLength, 33u + 33 * 255);
  const sim::Allocation *table = allocationAt(board.platform(), dxeState.tableBase);
  ASSERT_NE(table, nullptr) << "the DXE instance points at freed pages";
  EXPECT_EQ(table->size, 4 * kPage);

  std::unique_ptr<WriterModule> next;
  if (c.firstModuleLeaves) {
    next = std::make_unique<WriterModule>(board.platform(), "NextDxe", false);
    next->construct();
  }
  WriterModule &later = next ? *next : *dxe;
  EXPECT_EQ(later.ioWrite8(0x4E, 0x5A), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(board.dxeState().tableLength, 33u);

  std::vector<uint8_t> bytes = board.tableBytes(smmState, smmState.tableLength + 3);
  sim::ParsedScript parsed = sim::parseBootScript(bytes.data(), bytes.size());
  EXPECT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.headerTableLength, smmState.tableLength + 3);
  EXPECT_EQ(parsed.writes.size(), 34u);
  const auto &messages = board.lockBox().messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const sim::LockBoxMessage &m) {
                            return m.command == 1 && sim::sameGuid(m.guid, sim::kScriptTableLockBox);
                          }),
            1);
  sim::S3ResumeResult resume = sim::s3Resume(board.platform());
  EXPECT_TRUE(resume.replayed) << resume.error;
  EXPECT_EQ(resume.records, 34u);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LockOrder,
    testing::Values(LockOrderCase{"DxeThenSmm", {Lock::Dxe, Lock::Smm}, false},
                    LockOrderCase{"SmmThenDxe", {Lock::Smm, Lock::Dxe}, false},
                    LockOrderCase{"SmmWithoutDxe", {Lock::Smm}, false},
                    LockOrderCase{"EachTwiceSmmFirst", {Lock::Smm, Lock::Smm, Lock::Dxe, Lock::Dxe}, false},
                    LockOrderCase{"AlternatingDxeFirst", {Lock::Dxe, Lock::Smm, Lock::Dxe, Lock::Smm}, false},
                    LockOrderCase{"FuzzInputModuleMovedIntoSmm", {Lock::Smm}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Register access and the record switch --------------------------------------

struct SwitchCase {
  const char *name;
  uint8_t recordSwitch;
  bool recorded;
};

class RecordSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(RecordSwitch, OnlyOneRecordsWritesAndNothingRecordsReads) {
  WriterPlatform board;
  WriterModule module(board.platform(), "Writer", false);
  module.construct();
  module.useChip(0x4E, GetParam().recordSwitch);
  board.platform().bus().clearTrace();
  module.enterConfigMode();
  module.writeRegister(0x07, 0x01);
  EXPECT_EQ(module.readRegister(0xF0), 0x00);
  module.exitConfigMode();

  using test::In;
  using test::Out;
  EXPECT_EQ(test::configTrace(board.platform()),
            (test::Trace{Out(0x4E, 0x77), Out(0x4E, 0x77), Out(0x4E, 0x07), Out(0x4F, 0x01), Out(0x4E, 0xF0),
                         In(0x4F, 0x00), Out(0x4E, 0xAA)}));
  std::vector<std::pair<uint64_t, uint8_t>> recorded;
  for (const sim::ScriptIoWrite &write : sim::viewBootScript(board.platform()).records) {
    EXPECT_EQ(write.width, 0u);
    EXPECT_EQ(write.count, 1u);
    recorded.push_back({write.address, write.data.at(0)});
  }
  std::vector<std::pair<uint64_t, uint8_t>> expected;
  if (GetParam().recorded) {
    expected = {{0x4E, 0x77}, {0x4E, 0x77}, {0x4E, 0x07}, {0x4F, 0x01}, {0x4E, 0xAA}};
  }
  EXPECT_EQ(recorded, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSwitch,
                         testing::Values(SwitchCase{"Off", 0, false}, SwitchCase{"On", 1, true},
                                         SwitchCase{"Two", 2, false}, SwitchCase{"AllOnes", 0xFF, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
