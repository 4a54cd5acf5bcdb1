// SPDX-License-Identifier: BSD-2-Clause-Patent
// The writer shared between modules: SMM-side records after locking, a
// second module in the same boot, and a module that goes away.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/firmware/fault_log.h"
#include "sim/firmware/protocol_database.h"
#include "sim/hardware/chipset.h"
#include "sim/services/lock_box_service.h"
#include "sim/services/smm_services.h"
#include "support/boot_script_harness.h"
#include "support/sim_test_support.h"

namespace {

using test::WriterModule;
using test::WriterPlatform;

// Follows a boot-script table that several loaded modules write to. The DXE module records into
// it, the two ready-to-lock installs close it, save it to lock boxes and hand it to the SMM
// module, which then appends in the same memory and mirrors into the box what resume needs. Tests
// read module state through script-state views and measure new lock-box messages against a count
// taken beforehand. The later ones run whole boots with a second module or with a driver that
// fails and is unloaded, and check who owns the closing notification.
std::vector<uint8_t> u32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// The caller must keep from + count within bytes: reading the three bytes at 213 takes a table
// dump of 216.
std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

// Both modules are constructed before the lock events, and the records are made in between, since
// the table is closed once those events arrive. Records take 20 bytes each, so five after the
// 13-byte header end at 113.
class SmmSide : public testing::Test {
 protected:
  WriterPlatform board;
  WriterModule dxe{board.platform(), "Dxe", false};
  WriterModule smm{board.platform(), "Smm", true};
  void SetUp() override {
    dxe.construct();
    smm.construct();
    dxe.useChip(0x4E, 1);
    smm.useChip(0x4E, 1);
    dxe.enterConfigMode();
    dxe.writeRegister(0x07, 0x01);
    dxe.exitConfigMode();  // five records: table length 13 + 100
    board.installDxeSmmReadyToLock();
    board.installSmmReadyToLock();
  }
};

TEST_F(SmmSide, TheSmmInstanceTakesOverAtLock) {
  sim::ScriptStateView state = board.smmState();
  const sim::Allocation *pool = board.platform().memory().find(reinterpret_cast<const void *>(state.address));
  ASSERT_NE(pool, nullptr);
  EXPECT_FALSE(pool->pages);
  EXPECT_EQ(pool->type, EfiRuntimeServicesData);
  EXPECT_EQ(pool->size, 16u);
  sim::ScriptStateView dxeState = board.dxeState();
  EXPECT_EQ(state.tableBase, dxeState.tableBase);
  // The state's length leaves out the three-byte terminator; the header's own length field counts
  // it and reads 116 at this point.
  EXPECT_EQ(state.tableLength, 113u);
  EXPECT_EQ(state.closed, 1u);
  EXPECT_EQ(state.smmSide, 1u);
  EXPECT_EQ(dxeState.smmSide, 0u);
}

TEST_F(SmmSide, RecordsAfterLockingAppendInPlaceAndMirrorIntoTheLockBox) {
  size_t before = board.lockBox().messages().size();
  smm.enterConfigMode();
  smm.writeRegister(0x07, 0x08);
  smm.exitConfigMode();  // five more records

  sim::ScriptStateView state = board.smmState();
  EXPECT_EQ(state.tableLength, 213u);
  std::vector<uint8_t> table = board.tableBytes(state, 216);
  EXPECT_EQ(slice(table, 213, 3), (std::vector<uint8_t>{0xFF, 0x00, 0x03}));
  EXPECT_EQ(slice(table, 5, 4), u32(216));
  // The new record starts at 113, where the terminator stood; the terminator has moved to 213.
  EXPECT_EQ(slice(table, 113, 20), test::ioWriteRecord(0x4E, 0x77));
  EXPECT_EQ(board.dxeState().tableLength, 113u) << "the DXE instance stays as it was closed";

  // Each record updates the header's length in the lock box; only the first
  // one starts inside the lock-time length (116) and mirrors its first bytes.
  const auto &messages = board.lockBox().messages();
  // Five header updates, one per record, plus one mirror of the first record's opening bytes.
  ASSERT_EQ(messages.size() - before, 6u);
  const sim::LockBoxMessage &header = messages[before];
  EXPECT_EQ(header.command, 2u);
  EXPECT_EQ(header.offset, 5u);
  EXPECT_EQ(header.length, 4u);
  const sim::LockBoxMessage &record = messages[before + 1];
  EXPECT_EQ(record.command, 2u);
  EXPECT_EQ(record.offset, 113u);
  // 116 - 113 = 3: only the part of the record inside the saved size is sent, as the box keeps
  // that size.
  EXPECT_EQ(record.length, 3u);
  EXPECT_EQ(record.buffer, state.tableBase + 113);
  for (size_t i = before + 2; i < messages.size(); i++) {
    EXPECT_EQ(messages[i].offset, 5u);
  }
  std::vector<uint8_t> box = board.box(sim::kScriptTableLockBox);
  ASSERT_EQ(box.size(), 116u);
  EXPECT_EQ(slice(box, 5, 4), u32(216));
  // These bytes replace the terminator in the box. A resume that wrote the old FF 00 03 back to
  // 113 would end there after five records instead of ten.
  EXPECT_EQ(slice(box, 113, 3), (std::vector<uint8_t>{0x00, 0x00, 0x14}));
  // The copy keeps the table as it was at closing.
  std::vector<uint8_t> atClosing = slice(table, 0, 113);
  atClosing.insert(atClosing.end(), {0xFF, 0x00, 0x03});
  // The live table's length field now reads 216; only its low byte differs from the 116 at
  // closing, so one assignment is enough.
  atClosing[5] = 116;
  EXPECT_EQ(board.box(sim::kScriptTableCopyLockBox), atClosing);

  // Resume restores the table in place and replays all ten records.
  sim::S3ResumeResult resume = sim::s3Resume(board.platform());
  EXPECT_TRUE(resume.replayed) << resume.error;
  EXPECT_EQ(resume.records, 10u);
  EXPECT_TRUE(resume.match);
}

TEST_F(SmmSide, ATableChangedInMemoryIsTakenBackFromTheCopy) {
  sim::ScriptStateView state = board.smmState();
  uint8_t *table = reinterpret_cast<uint8_t *>(state.tableBase);
  table[5] = 0;  // header no longer matches the state
  size_t before = board.lockBox().messages().size();
  ASSERT_EQ(smm.ioWrite8(0x4E, 0xAA), EFI_SUCCESS);

  const auto &messages = board.lockBox().messages();
  // One restore from the copy into the live table, one update of the whole table box, then the
  // header update and the record mirror that a first record after locking sends.
  ASSERT_EQ(messages.size() - before, 4u);
  EXPECT_EQ(messages[before].command, 3u);
  EXPECT_TRUE(sim::sameGuid(messages[before].guid, sim::kScriptTableCopyLockBox));
  EXPECT_EQ(messages[before].buffer, state.tableBase);
  EXPECT_EQ(messages[before].length, 116u);
  EXPECT_EQ(messages[before + 1].command, 2u);
  EXPECT_EQ(messages[before + 1].offset, 0u);
  EXPECT_EQ(messages[before + 1].length, 116u);
  EXPECT_EQ(board.smmState().tableLength, 133u);
  EXPECT_EQ(slice(board.tableBytes(board.smmState(), 136), 5, 4), u32(136));
}

TEST(SmmSideWithoutTable, RecordsAreRefusedWithoutTouchingMemory) {
  WriterPlatform board;
  WriterModule dxe(board.platform(), "Dxe", false);
  WriterModule smm(board.platform(), "Smm", true);
  dxe.construct();
  smm.construct();
  board.installDxeSmmReadyToLock();
  board.installSmmReadyToLock();
  // The SMM instance takes over even though no record was made before the lock; it just has no
  // table to append to.
  EXPECT_EQ(board.smmState().smmSide, 1u);
  size_t before = board.lockBox().messages().size();
  unsigned allocations = board.platform().memory().allocationCount();
  EXPECT_EQ(smm.ioWrite8(0x4E, 0x77), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(board.lockBox().messages().size(), before);
  EXPECT_EQ(board.platform().memory().allocationCount(), allocations);
}

// ---- Modules that share the writer in one boot ---------------------------------

size_t activeDxeReadyToLockNotifications(sim::Platform &platform, int *owner) {
  // owner is written only on a match and keeps the last one, so callers start it at -1 and read it
  // together with a count of 1.
  size_t count = 0;
  for (const auto &registration : platform.registrations()) {
    if (registration->active && sim::sameGuid(registration->guid, gEfiDxeSmmReadyToLockProtocolGuid)) {
      count++;
      *owner = registration->owner;
    }
  }
  return count;
}

// The parameter chooses the side on which the second module is loaded: true for SMM, false for
// DXE.
class SecondModule : public testing::TestWithParam<bool> {};

TEST_P(SecondModule, AppendsToTheFirstModulesTable) {
  sim::BootPlan plan = test::defaultPlan();
  size_t firstRecords = 0;
  // Counts the records of the driver alone, before the second module adds its own. The hook holds
  // firstRecords by reference, so the variable must outlive the run.
  plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    firstRecords = sim::viewBootScript(platform).records.size();
  };
  plan.modules.push_back({MARLOWBECK_HOST_IMAGE, "Second", GetParam(), false});
  test::BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_EQ(run.boot.modules().size(), 1u);
  EXPECT_EQ(run.boot.modules()[0]->entryStatus, EFI_SUCCESS);

  // The second initialization repeats the first one's records after them.
  std::vector<sim::ScriptIoWrite> records = sim::viewBootScript(run.platform()).records;
  // With zero records the doubling check and the loop would pass without showing anything.
  ASSERT_GT(firstRecords, 0u);
  ASSERT_EQ(records.size(), 2 * firstRecords);
  for (size_t i = 0; i < firstRecords; i++) {
    EXPECT_EQ(records[i].address, records[i + firstRecords].address);
    EXPECT_EQ(records[i].data, records[i + firstRecords].data);
  }
  int owner = -1;
  // The second module has no closing notification of its own active: the single one belongs to the
  // driver.
  EXPECT_EQ(activeDxeReadyToLockNotifications(run.platform(), &owner), 1u);
  EXPECT_EQ(owner, run.boot.driver().id);
  size_t tableSaves = std::count_if(
      run.platform().lockBox().messages().begin(), run.platform().lockBox().messages().end(),
      [](const sim::LockBoxMessage &m) { return m.command == 1 && sim::sameGuid(m.guid, sim::kScriptTableLockBox); });
  EXPECT_EQ(tableSaves, 1u);
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->match) << run.boot.s3()->error;
  EXPECT_EQ(run.boot.s3()->records, 2 * firstRecords);
  if (GetParam()) {
    EXPECT_EQ(sim::smmScriptState(run.platform())->smmSide, 1u);
  }
  EXPECT_TRUE(run.platform().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Modules, SecondModule, testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "InSmm" : "InDxe"); });

// ---- A module that goes away ------------------------------------------------------

// The driver finds no chip (the chip is taken off the bus while it runs):
// initialization fails and the image is unloaded. It must leave no event or
// notification behind, and a module started later takes over closing.
class FailedModule : public testing::TestWithParam<bool> {};

TEST_P(FailedModule, LeavesNothingAndTheNextModuleClosesTheTable) {
  bool secondModule = GetParam();
  sim::BootPlan plan = test::defaultPlan();
  plan.board.presetTscFrequencyTable = 2400000000ull;
  plan.beforeEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    // Everything comes off the bus and only the PM timer goes back, so the chip is missing while
    // the driver initializes.
    platform.bus().detachAll();
    platform.bus().attach(&platform.pmTimer());
  };
  // The chip returns once the entry has failed, so that a second module can find it.
  plan.afterEntry = [](sim::Platform &platform, sim::ImageRecord &) { platform.bus().attach(platform.chip()); };
  if (secondModule) {
    plan.modules.push_back({MARLOWBECK_HOST_IMAGE, "Second", false, false});
  }
  test::BootRun run(plan);
  EXPECT_EQ(run.status, EFI_NOT_FOUND);
  EXPECT_TRUE(run.boot.driver().unloaded);
  EXPECT_TRUE(run.platform().leftoversOf(run.boot.driver().id).empty());
  // Ready-to-lock was installed after the unload: nothing called freed code.
  EXPECT_TRUE(run.platform().faults().empty()) << run.platform().faults().front().what;

  // The script state outlives the unloaded module, which is how a later one can take it over.
  std::optional<sim::ScriptStateView> state = sim::dxeScriptState(run.platform());
  ASSERT_TRUE(state.has_value());
  // Alone, the run has no second module, so the checks below would index an empty list.
  if (!secondModule) {
    EXPECT_EQ(state->closed, 0u) << "no module is left to close the table";
    return;
  }
  EXPECT_EQ(run.boot.modules()[0]->entryStatus, EFI_SUCCESS);
  int owner = -1;
  EXPECT_EQ(activeDxeReadyToLockNotifications(run.platform(), &owner), 1u);
  EXPECT_EQ(owner, run.boot.modules()[0]->id);
  EXPECT_EQ(state->closed, 1u);
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->match) << run.boot.s3()->error;
}

INSTANTIATE_TEST_SUITE_P(Modules, FailedModule, testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "ThenASecond" : "Alone"); });

TEST(FailedSmmModule, WithdrawsItsSmmReadyToLockNotification) {
  WriterPlatform board;
  WriterModule smm(board.platform(), "Smm", true);
  smm.construct();
  // Counts active registrations only, since a withdrawn one may stay in the list with active
  // cleared.
  auto readyToLock = [&] {
    size_t active = 0;
    for (const auto &notification : board.smm().notifications()) {
      active += notification->active && sim::sameGuid(notification->guid, gEfiSmmReadyToLockProtocolGuid);
    }
    return active;
  };
  EXPECT_EQ(readyToLock(), 1u);
  smm.destruct();
  EXPECT_EQ(readyToLock(), 0u);
  // The image goes away only after destruct has withdrawn the notification; the two installs then
  // show whether anything still calls into it.
  board.platform().unloadImage(smm.image());
  board.installDxeSmmReadyToLock();
  board.installSmmReadyToLock();
  for (const auto &notification : board.smm().notifications()) {
    EXPECT_EQ(notification->calls, 0u);
  }
  // Only faults with one of these two phrases fail the test; others may be present.
  for (const sim::PlatformFault &fault : board.platform().faults()) {
    EXPECT_EQ(fault.what.find("SMM notification for 47B7FA8C"), std::string::npos) << fault.what;
    EXPECT_EQ(fault.what.find("would call"), std::string::npos) << fault.what;
  }
}

}  // namespace
