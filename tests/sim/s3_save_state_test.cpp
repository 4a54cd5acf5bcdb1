// SPDX-License-Identifier: BSD-2-Clause-Patent
// S3 on platforms with and without the boot-script PCDs and with and
// without the platform's own S3 save-state writer: which table the resume
// replays, that the driver's records reach the platform's writer exactly
// when its own table is private, a refused Write, an unload after each;
// and the emulated save-state protocol itself, call by call.
#include "sim/services/s3_save_state.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "sim/boot/protocol_calls.h"
#include "sim/firmware/fault_log.h"
#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"
#include "sim/report/report.h"
#include "sim/services/lock_box_service.h"
#include "support/boot_script_harness.h"
#include "support/sim_test_support.h"

namespace {

// ---- The emulated protocol ---------------------------------------------------------

class SaveStateProtocol : public testing::Test {
 protected:
  sim::BoardConfig config() {
    sim::BoardConfig board;
    board.s3SaveState = true;
    return board;
  }
  test::WriterPlatform board{config()};
  EFI_S3_SAVE_STATE_PROTOCOL *protocol() {
    void *interface = nullptr;
    EXPECT_EQ(board.platform().locateProtocol(sim::kS3SaveStateProtocol, nullptr, &interface), EFI_SUCCESS);
    return static_cast<EFI_S3_SAVE_STATE_PROTOCOL *>(interface);
  }
  sim::ParsedSaveStateTable parsed() {
    std::vector<uint8_t> table = board.platform().s3SaveState().table();
    return sim::parseSaveStateTable(table.data(), table.size());
  }
};

TEST(SaveStateProtocolOffered, OnlyOnBoardsThatHaveIt) {
  test::WriterPlatform plain;
  void *interface = nullptr;
  EXPECT_EQ(plain.platform().locateProtocol(sim::kS3SaveStateProtocol, nullptr, &interface), EFI_NOT_FOUND);
}

// Each opcode's variable arguments, in the order PI volume 5 gives them,
// land in the record the table holds.
TEST_F(SaveStateProtocol, WriteTakesEachOpcodesArguments) {
  EFI_S3_SAVE_STATE_PROTOCOL *p = protocol();
  ASSERT_NE(p, nullptr);
  const uint8_t byte = 0x07;
  const uint16_t words[2] = {0x1234, 0x5678};
  const uint32_t data = 0x000000C0, mask = 0xFFFFFF0F;
  int entry = 0;
  EXPECT_EQ(p->Write(p, 0x00, UINTN{0}, UINT64{0x4E}, UINTN{1}, &byte), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x01, UINTN{2}, UINT64{0xCF8}, &data, &mask), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x02, UINTN{1}, UINT64{0xFED00000}, UINTN{2}, words), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x03, UINTN{2}, UINT64{0xFED00010}, &data, &mask), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x04, UINTN{0}, UINT64{0x001F0044}, UINTN{1}, &byte), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x05, UINTN{2}, UINT64{0x001F0040}, &data, &mask), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x07, UINTN{250}), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x08, static_cast<void *>(&entry)), EFI_SUCCESS);
  EXPECT_EQ(p->Write(p, 0x09, static_cast<void *>(&entry), static_cast<const void *>(&byte)), EFI_SUCCESS);

  sim::ParsedSaveStateTable table = parsed();
  ASSERT_TRUE(table.ok) << table.error;
  ASSERT_EQ(table.records.size(), 9u);
  const std::vector<uint8_t> dataBytes = {0xC0, 0, 0, 0}, maskBytes = {0x0F, 0xFF, 0xFF, 0xFF};
  struct Expected {
    uint16_t opcode;
    uint32_t width;
    uint32_t count;
    uint64_t address;
    std::vector<uint8_t> data;
    std::vector<uint8_t> mask;
  };
  const std::vector<Expected> expected = {
      {0x00, 0, 1, 0x4E, {0x07}, {}},
      {0x01, 2, 0, 0xCF8, dataBytes, maskBytes},
      {0x02, 1, 2, 0xFED00000, {0x34, 0x12, 0x78, 0x56}, {}},
      {0x03, 2, 0, 0xFED00010, dataBytes, maskBytes},
      {0x04, 0, 1, 0x001F0044, {0x07}, {}},
      {0x05, 2, 0, 0x001F0040, dataBytes, maskBytes},
      {0x07, 0, 0, 250, {}, {}},
      {0x08, 0, 0, reinterpret_cast<uint64_t>(&entry), {}, {}},
      {0x09, 0, 0, reinterpret_cast<uint64_t>(&entry), {}, {}},
  };
  for (size_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    const sim::SaveStateRecord &r = table.records[i];
    EXPECT_EQ(r.opcode, expected[i].opcode);
    EXPECT_EQ(r.width, expected[i].width);
    EXPECT_EQ(r.count, expected[i].count);
    EXPECT_EQ(r.address, expected[i].address);
    EXPECT_EQ(r.data, expected[i].data);
    EXPECT_EQ(r.mask, expected[i].mask);
  }
  EXPECT_EQ(table.records[8].context, reinterpret_cast<uint64_t>(&byte));
}

// A one-record table laid out byte by byte: header, the 8-bit write of
// 0x07 to port 0x4E, end record; the header gives the whole length.
TEST_F(SaveStateProtocol, TableIsHeaderRecordsAndEnd) {
  EFI_S3_SAVE_STATE_PROTOCOL *p = protocol();
  const uint8_t byte = 0x07;
  ASSERT_EQ(p->Write(p, 0x00, UINTN{0}, UINT64{0x4E}, UINTN{1}, &byte), EFI_SUCCESS);
  const std::vector<uint8_t> expected = {
      0xAA, 0x00, 0x0D, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // header, length 36
      0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4E, 0x00, 0x00, 0x00,  // write head
      0x00, 0x00, 0x00, 0x00, 0x07,                                                              // port, data
      0xFF, 0x00, 0x03};                                                                         // end
  EXPECT_EQ(board.platform().s3SaveState().table(), expected);
}

TEST_F(SaveStateProtocol, RefusesWhatItCannotHold) {
  EFI_S3_SAVE_STATE_PROTOCOL *p = protocol();
  const uint8_t bytes[240] = {};
  struct Case {
    const char *name;
    std::function<EFI_STATUS()> call;
    EFI_STATUS status;
  };
  const std::vector<Case> cases = {
      {"FIFO width", [&] { return p->Write(p, 0x00, UINTN{4}, UINT64{0x4E}, UINTN{1}, bytes); }, EFI_UNSUPPORTED},
      {"fill width", [&] { return p->Write(p, 0x02, UINTN{8}, UINT64{0x1000}, UINTN{1}, bytes); }, EFI_UNSUPPORTED},
      {"no such width", [&] { return p->Write(p, 0x00, UINTN{12}, UINT64{0x4E}, UINTN{1}, bytes); },
       EFI_INVALID_PARAMETER},
      {"write without data", [&] { return p->Write(p, 0x00, UINTN{0}, UINT64{0x4E}, UINTN{1}, nullptr); },
       EFI_INVALID_PARAMETER},
      {"read-write without mask",
       [&] { return p->Write(p, 0x01, UINTN{0}, UINT64{0x4E}, bytes, static_cast<const void *>(nullptr)); },
       EFI_INVALID_PARAMETER},
      {"more data than a record holds", [&] { return p->Write(p, 0x00, UINTN{0}, UINT64{0x4E}, UINTN{237}, bytes); },
       EFI_OUT_OF_RESOURCES},
      {"SMBus execute", [&] { return p->Write(p, 0x06, UINTN{0x50}, UINTN{0}, UINTN{0}, UINTN{0}); }, EFI_UNSUPPORTED},
      {"no such opcode", [&] { return p->Write(p, 0x11, UINTN{0}); }, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.status);
  }
  EXPECT_EQ(p->Write(p, 0x00, UINTN{0}, UINT64{0x4E}, UINTN{236}, bytes), EFI_SUCCESS) << "the longest record";
  sim::ParsedSaveStateTable table = parsed();
  ASSERT_TRUE(table.ok) << table.error;
  EXPECT_EQ(table.records.size(), 1u);
}

// Insert before or after a position (or at the ends without one), labels
// found or made, and positions ordered by Compare.
TEST_F(SaveStateProtocol, InsertLabelAndCompareWorkOnPositions) {
  EFI_S3_SAVE_STATE_PROTOCOL *p = protocol();
  auto write = [&](uint8_t value) { return p->Write(p, 0x00, UINTN{0}, UINT64{0x80}, UINTN{1}, &value); };
  ASSERT_EQ(write(2), EFI_SUCCESS);
  EFI_S3_BOOT_SCRIPT_POSITION label = nullptr;
  EXPECT_EQ(p->Label(p, FALSE, FALSE, &label, "after two"), EFI_NOT_FOUND);
  ASSERT_EQ(p->Label(p, FALSE, TRUE, &label, "after two"), EFI_SUCCESS);  // at the end
  ASSERT_EQ(write(4), EFI_SUCCESS);
  EFI_S3_BOOT_SCRIPT_POSITION found = nullptr;
  ASSERT_EQ(p->Label(p, TRUE, FALSE, &found, "after two"), EFI_SUCCESS);
  EXPECT_EQ(found, label);
  EFI_S3_BOOT_SCRIPT_POSITION three = label;
  const uint8_t value3 = 3, value1 = 1, value5 = 5;
  ASSERT_EQ(p->Insert(p, FALSE, &three, 0x00, UINTN{0}, UINT64{0x80}, UINTN{1}, &value3), EFI_SUCCESS);
  EFI_S3_BOOT_SCRIPT_POSITION first = nullptr;
  ASSERT_EQ(p->Insert(p, TRUE, &first, 0x00, UINTN{0}, UINT64{0x80}, UINTN{1}, &value1), EFI_SUCCESS);
  ASSERT_EQ(p->Insert(p, FALSE, nullptr, 0x00, UINTN{0}, UINT64{0x80}, UINTN{1}, &value5), EFI_SUCCESS);
  EFI_S3_BOOT_SCRIPT_POSITION stale = reinterpret_cast<EFI_S3_BOOT_SCRIPT_POSITION>(uintptr_t{999});
  EXPECT_EQ(p->Insert(p, TRUE, &stale, 0x00, UINTN{0}, UINT64{0x80}, UINTN{1}, &value5), EFI_INVALID_PARAMETER);

  sim::ParsedSaveStateTable table = parsed();
  ASSERT_TRUE(table.ok) << table.error;
  std::vector<uint8_t> order;
  for (const sim::SaveStateRecord &record : table.records) {
    order.push_back(record.data.at(0));
  }
  EXPECT_EQ(order, (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  UINTN relative = 7;
  EXPECT_EQ(p->Compare(p, first, three, &relative), EFI_SUCCESS);
  EXPECT_EQ(relative, ~UINTN{0});
  EXPECT_EQ(p->Compare(p, three, label, &relative), EFI_SUCCESS);
  EXPECT_EQ(relative, 1u);
  EXPECT_EQ(p->Compare(p, label, label, &relative), EFI_SUCCESS);
  EXPECT_EQ(relative, 0u);
  EXPECT_EQ(p->Compare(p, label, stale, &relative), EFI_INVALID_PARAMETER);
}

// The platform's table is replayed as PI gives the records: I/O writes of
// wider units reach successive ports, a read-write keeps the bits the mask
// keeps, and records that touch no port leave the chip alone.
TEST(SaveStateReplay, IoRecordsReachTheChipAndOthersDoNot) {
  auto io = [](uint16_t opcode, uint32_t width, uint64_t address, std::vector<uint8_t> data,
               std::vector<uint8_t> mask = {}) {
    sim::SaveStateRecord r;
    r.opcode = opcode;
    r.width = width;
    r.address = address;
    r.count = mask.empty() ? static_cast<uint32_t>(data.size() >> width) : 0;
    r.data = std::move(data);
    r.mask = std::move(mask);
    return *sim::saveStateRecordBytes(r);
  };
  sim::SaveStateRecord stall;
  stall.opcode = 0x07;
  stall.address = 10;
  std::vector<std::vector<uint8_t>> records = {
      io(0x00, 0, 0x4E, {0x77}),         io(0x00, 0, 0x4E, {0x77}),  // enter configuration mode
      io(0x00, 0, 0x4E, {0x07, 0x01}),                               // two units: LDN select to 0x4E, then 1 to 0x4F
      *sim::saveStateRecordBytes(stall), io(0x00, 0, 0x4E, {0x30}),
      io(0x01, 0, 0x4F, {0x01}, {0xFE}),  // register 0x30: bit 0 set
      io(0x02, 0, 0x1000, {0x55}),        // memory: not a port
      io(0x00, 0, 0x80, {0x12}),          // the POST port: not the chip's
  };
  std::vector<uint8_t> table = sim::saveStateTableBytes(records);
  sim::ChipF81216A chip(0x4E, 0x02, 0x16);
  chip.powerOn();
  chip.write(0x4E, 1, 0x77);
  chip.write(0x4E, 1, 0x77);
  chip.write(0x4E, 1, 0x07);
  chip.write(0x4F, 1, 0x01);
  chip.write(0x4E, 1, 0x30);
  chip.write(0x4F, 1, 0x01);
  sim::S3ResumeResult result = sim::replaySaveStateTable(table.data(), table.size(), chip);
  ASSERT_TRUE(result.replayed) << result.error;
  EXPECT_TRUE(result.match) << testing::PrintToString(result.differences);
  EXPECT_EQ(result.records, records.size());
  EXPECT_EQ(result.otherRecords, 2u);  // the stall and the memory write
  EXPECT_EQ(result.otherPortWrites, 1u);
  EXPECT_EQ(result.source, sim::S3ResumeResult::Table::SaveState);

  table[sim::kScriptHeaderTableLength] ^= 1;
  EXPECT_FALSE(sim::replaySaveStateTable(table.data(), table.size(), chip).replayed) << "header length off by one";
}

// ---- The driver on the four platforms ----------------------------------------------------

struct Profile {
  const char *name;
  bool pcds;       // the boot-script PCDs exist
  bool saveState;  // the platform offers its save-state writer
};

class S3Profiles : public testing::TestWithParam<Profile> {
 protected:
  sim::BootPlan plan() const {
    sim::BootPlan plan = test::setupPlan();
    plan.board.bootScriptPcdsDeclared = GetParam().pcds;
    plan.board.s3SaveState = GetParam().saveState;
    // A driver dispatched later moves UART 0: records made after the
    // entry point go the same way as those of initialization.
    plan.afterEntry = [](sim::Platform &platform, sim::ImageRecord &) {
      sim::ProtocolCall call;
      ASSERT_FALSE(sim::parseProtocolCall(sim::DeviceProtocol::Serial, "set-resources=0x2F8,3", &call));
      sim::runProtocolCalls(platform, {call});
    };
    return plan;
  }
};

// The records of a parsed lock-box table as (port, byte) pairs, and those
// of the platform's table, which must hold 8-bit I/O writes only.
test::Trace writesOf(const sim::ParsedScript &script) {
  test::Trace writes;
  for (const sim::ScriptIoWrite &write : script.writes) {
    EXPECT_EQ(write.width, 0u);
    EXPECT_EQ(write.count, 1u);
    writes.push_back(test::Out(static_cast<uint16_t>(write.address), write.data.at(0)));
  }
  return writes;
}
test::Trace writesOf(const sim::ParsedSaveStateTable &table) {
  test::Trace writes;
  for (const sim::SaveStateRecord &record : table.records) {
    EXPECT_EQ(record.opcode, sim::kSaveStateIoWrite);
    EXPECT_EQ(record.width, 0u);
    EXPECT_EQ(record.count, 1u);
    writes.push_back(test::Out(static_cast<uint16_t>(record.address), record.data.at(0)));
  }
  return writes;
}

TEST_P(S3Profiles, ResumeReplaysThePlatformsTableAndUnloadLeavesNothing) {
  const Profile &profile = GetParam();
  test::BootRun run(plan());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_TRUE(run.boot.s3().has_value());
  const sim::S3ResumeResult &resume = *run.boot.s3();

  // The driver's own table (shared or private) is saved into the lock box
  // in every case, whole and accepted by the service.
  const sim::LockBox *saved = run.platform().lockBox().find(sim::kScriptTableLockBox);
  ASSERT_NE(saved, nullptr);
  sim::ParsedScript own = sim::parseBootScript(saved->bytes.data(), saved->bytes.size());
  ASSERT_TRUE(own.ok) << own.error;
  test::Trace recorded = writesOf(own);
  ASSERT_FALSE(recorded.empty());
  for (const sim::LockBoxMessage &message : run.platform().lockBox().messages()) {
    EXPECT_EQ(message.communicateStatus, EFI_SUCCESS);
  }

  nlohmann::json report = sim::reportJson(run.boot);
  if (profile.saveState) {
    EXPECT_EQ(resume.source, sim::S3ResumeResult::Table::SaveState);
    std::vector<uint8_t> table = run.platform().s3SaveState().table();
    sim::ParsedSaveStateTable platformTable = sim::parseSaveStateTable(table.data(), table.size());
    ASSERT_TRUE(platformTable.ok) << platformTable.error;
    EXPECT_EQ(report["s3_save_state_hex"], sim::hexBytes(table));
    EXPECT_EQ(report["s3_resume"]["table"], "s3_save_state");
    if (profile.pcds) {
      // The shared table is the platform's concern: nothing is given twice.
      EXPECT_TRUE(platformTable.records.empty());
      EXPECT_FALSE(resume.match);
    } else {
      EXPECT_EQ(writesOf(platformTable), recorded);
      EXPECT_TRUE(resume.match) << testing::PrintToString(resume.differences);
      EXPECT_EQ(resume.records, recorded.size());
    }
  } else {
    EXPECT_EQ(resume.source, sim::S3ResumeResult::Table::LockBox);
    EXPECT_TRUE(resume.match) << testing::PrintToString(resume.differences);
    EXPECT_TRUE(report["s3_save_state_hex"].is_null());
    EXPECT_FALSE(report["s3_resume"].contains("table"));
  }
  EXPECT_EQ(run.platform().s3SaveState().calls().size(), profile.saveState && !profile.pcds ? recorded.size() : 0u);

  ASSERT_EQ(run.platform().requestUnload(run.boot.driver()), EFI_SUCCESS);
  EXPECT_TRUE(run.platform().leftoversOf(run.boot.driver().id).empty())
      << testing::PrintToString(run.platform().leftoversOf(run.boot.driver().id));
  for (const sim::PlatformFault &fault : run.platform().faults()) {
    ADD_FAILURE() << fault.what;
  }
  // The lock-box client's message buffer goes with the image.
  ASSERT_FALSE(run.platform().lockBox().messages().empty());
  EXPECT_EQ(run.platform().memory().find(
                reinterpret_cast<const void *>(run.platform().lockBox().messages().front().commBuffer)),
            nullptr);
}

INSTANTIATE_TEST_SUITE_P(Platforms, S3Profiles,
                         testing::Values(Profile{"PcdsOnly", true, false}, Profile{"PcdsAndSaveState", true, true},
                                         Profile{"Neither", false, false}, Profile{"SaveStateOnly", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Write the platform refuses is a failed recording: the driver's private
// table does not keep the record either, and the boot goes on (the chip
// layer does not look at recording results).
TEST(S3SaveStateWriter, RefusedWriteIsAFailedRecording) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.bootScriptPcdsDeclared = false;
  plan.board.s3SaveState = true;
  test::BootRun accepted(plan);
  size_t records = accepted.platform().s3SaveState().calls().size();
  ASSERT_GT(records, 0u);
  plan.beforeEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    platform.s3SaveState().refuseWith = EFI_DEVICE_ERROR;
  };
  test::BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.platform().chip()->registers(), accepted.platform().chip()->registers());
  const auto &calls = run.platform().s3SaveState().calls();
  EXPECT_EQ(calls.size(), records);
  for (const sim::SaveStateCall &call : calls) {
    EXPECT_EQ(call.status, EFI_DEVICE_ERROR);
  }
  const sim::LockBox *saved = run.platform().lockBox().find(sim::kScriptTableLockBox);
  ASSERT_NE(saved, nullptr);
  sim::ParsedScript own = sim::parseBootScript(saved->bytes.data(), saved->bytes.size());
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_TRUE(own.writes.empty());
  EXPECT_FALSE(run.boot.s3()->match);
}

// The writer's own result for one refused and one accepted record, called
// directly inside a module.
TEST(S3SaveStateWriter, WriteReturnsThePlatformsRefusal) {
  sim::BoardConfig config;
  config.bootScriptPcdsDeclared = false;
  config.s3SaveState = true;
  test::WriterPlatform board(config);
  test::WriterModule module(board.platform(), "Writer", false);
  module.construct();
  board.platform().s3SaveState().refuseWith = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(module.ioWrite8(0x4E, 0x07), EFI_OUT_OF_RESOURCES);
  board.platform().s3SaveState().refuseWith.reset();
  EXPECT_EQ(module.ioWrite8(0x4E, 0x07), EFI_SUCCESS);
  std::vector<uint8_t> table = board.platform().s3SaveState().table();
  std::vector<uint8_t> record(table.begin() + sim::kScriptHeaderLength, table.end() - sim::kScriptEndLength);
  EXPECT_EQ(record, test::ioWriteRecord(0x4E, 0x07));
  // The private table took back the refused record: closing saves the
  // header and the one accepted record.
  board.installDxeSmmReadyToLock();
  std::vector<uint8_t> saved = board.box(sim::kScriptTableLockBox);
  ASSERT_EQ(saved.size(), sim::kScriptHeaderLength + record.size() + sim::kScriptEndLength);
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + sim::kScriptHeaderLength, saved.end() - sim::kScriptEndLength),
            record);
}

// The tool's platform options, each as its report shows it: the
// platform's table (decoded by the emulator) against the driver's own
// table in the lock box, and which table the resume replayed.
struct ToolCase {
  const char *options;
  bool saveStateTable;  // "s3_save_state_hex" is a table
  bool sameRecords;     // it holds the lock box's records
  bool match;
  const char *publishedVia;  // the ACPI protocol the SSDT went to
};

class ToolPlatformOptions : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolPlatformOptions, ReportWhatThePlatformReplays) {
  const ToolCase &c = GetParam();
  int code = -1;
  nlohmann::json report =
      nlohmann::json::parse(test::runCommand(test::toolCommand(std::string("--json ") + c.options), &code));
  ASSERT_EQ(code, 0);
  std::vector<uint8_t> box;
  ASSERT_TRUE(sim::parseHexBytes(report["boot_script_hex"].get<std::string>(), &box));
  sim::ParsedScript own = sim::parseBootScript(box.data(), box.size());
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(report["s3_resume"]["match"], c.match);
  EXPECT_EQ(report["published_via"], c.publishedVia);
  if (!c.saveStateTable) {
    EXPECT_TRUE(report["s3_save_state_hex"].is_null());
    EXPECT_FALSE(report["s3_resume"].contains("table"));
    return;
  }
  EXPECT_EQ(report["s3_resume"]["table"], "s3_save_state");
  std::vector<uint8_t> table;
  ASSERT_TRUE(sim::parseHexBytes(report["s3_save_state_hex"].get<std::string>(), &table));
  sim::ParsedSaveStateTable platform = sim::parseSaveStateTable(table.data(), table.size());
  ASSERT_TRUE(platform.ok) << platform.error;
  if (c.sameRecords) {
    EXPECT_EQ(writesOf(platform), writesOf(own));
    EXPECT_EQ(report["s3_resume"]["records"], own.writes.size());
  } else {
    EXPECT_TRUE(platform.records.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ToolPlatformOptions,
                         testing::Values(ToolCase{"", false, false, true, "acpi_support"},
                                         ToolCase{"--no-boot-script-pcds", false, false, true, "acpi_support"},
                                         ToolCase{"--s3-save-state", true, false, false, "acpi_support"},
                                         ToolCase{"--standard-firmware", true, true, true, "acpi_table"},
                                         ToolCase{"--standard-firmware --acpi both", true, true, true, "acpi_support"},
                                         ToolCase{"--no-boot-script-pcds --s3-save-state --setup", true, true, true,
                                                  "acpi_support"}),
                         [](const auto &info) {
                           std::string name;
                           for (const char *p = info.param.options; *p; p++) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name.empty() ? std::string("Default") : name;
                         });

}  // namespace
