// SPDX-License-Identifier: BSD-2-Clause-Patent
// S3 resume by replay: the default boot's table replays onto a reset chip
// to the same register file; malformed tables are refused with a message.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/firmware/firmware_tables.h"
#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"
#include "sim/report/report.h"
#include "sim/services/lock_box_service.h"
#include "support/boot_script_harness.h"
#include "support/byte_builder.h"
#include "support/sim_test_support.h"

namespace {

// Runs the S3 resume path at two levels: full boots whose saved table is taken from the lock box
// and replayed, then handmade byte tables given straight to the replay. A replay resets the chip,
// writes the table's records to it and compares the registers with those it held beforehand, so a
// test sets the suspend state first. Boot tests also compare the records with the port trace and
// the JSON report. The direct tests join a header, records and an end record, then check the
// counts, error text or named differences that come back.
TEST(S3Resume, DefaultBootReplaysToTheSameRegisterFile) {
  test::BootRun run(test::defaultPlan());
  // This and the next check are ASSERTs because the optional result is dereferenced right after
  // them.
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_TRUE(run.boot.s3().has_value());
  const sim::S3ResumeResult &resume = *run.boot.s3();
  EXPECT_TRUE(resume.replayed) << resume.error;
  EXPECT_TRUE(resume.match) << (resume.differences.empty() ? "" : resume.differences.front());
  EXPECT_FALSE(resume.leftInConfigMode);
  EXPECT_EQ(resume.otherPortWrites, 0u);

  // Every port write from the first enter key after detection to the exit
  // key is recorded, in order, and nothing else.
  test::Trace trace = test::configTrace(run.platform());
  // Searching backwards finds the last exit key, which closes the final configuration session even
  // when detection sent exit keys of its own.
  auto exitKey = std::find(trace.rbegin(), trace.rend(), test::Out(0x4E, 0xAA));
  ASSERT_NE(exitKey, trace.rend());
  // Turns the reverse position into a forward, one-past-the-end index that still includes the exit
  // key: with 10 accesses and the key at index 7, the reverse distance is 2 and end is 8.
  size_t end = trace.size() - (exitKey - trace.rbegin());
  size_t start = 0;
  for (size_t i = 0; i + 1 < end; i++) {
    if (trace[i] == test::Out(0x4E, 0x77) && trace[i + 1] == test::Out(0x4E, 0x77)) {
      start = i;  // the last enter pair before the exit key: detection's pairs come earlier
    }
  }
  test::Trace written;
  for (size_t i = start; i < end; i++) {
    // Reads are dropped because the table holds writes alone; a read-back in the session must not
    // count as a missing record.
    if (trace[i].out) {
      written.push_back(trace[i]);
    }
  }
  sim::ParsedScript saved = sim::parseBootScript(resume.table.data(), resume.table.size());
  ASSERT_TRUE(saved.ok) << saved.error;
  test::Trace recorded;
  for (const sim::ScriptIoWrite &write : saved.writes) {
    // Just the first byte of a record is compared, so this relies on the driver recording
    // single-byte writes; at() throws if a record has no data.
    recorded.push_back(test::Out(static_cast<uint16_t>(write.address), write.data.at(0)));
  }
  EXPECT_EQ(recorded, written);
  EXPECT_EQ(resume.records, recorded.size());
  // The length stored in the header must cover the whole table, header and end record included.
  EXPECT_EQ(saved.headerTableLength, resume.table.size());
  EXPECT_EQ(run.platform().lockBox().find(sim::kScriptTableLockBox)->bytes, resume.table);
}

TEST(S3Resume, ReportCarriesTheSavedTableAndTheReplay) {
  test::BootRun run(test::defaultPlan());
  nlohmann::json report = sim::reportJson(run.boot);
  const sim::LockBox *saved = run.platform().lockBox().find(sim::kScriptTableLockBox);
  ASSERT_NE(saved, nullptr);
  std::string hex = report["boot_script_hex"].get<std::string>();
  EXPECT_EQ(hex, sim::hexBytes(saved->bytes));
  // The first three bytes are the header's little-endian opcode 0x00AA and its length, 0x0D or 13;
  // the last three are the end record's opcode 0x00FF and length 3.
  EXPECT_EQ(hex.substr(0, 6), "AA000D");
  EXPECT_EQ(hex.substr(hex.size() - 6), "FF0003");
  // The report's hex digits are upper case, so one lower-case letter fails the test.
  EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);
  // The whole object is compared, so an extra key in the report fails here as well as a wrong
  // value.
  EXPECT_EQ(report["s3_resume"], (nlohmann::json{{"match", true}, {"records", run.boot.s3()->records}}));
  EXPECT_EQ(report["boot_script"]["records"].size(), run.boot.s3()->records);
  EXPECT_EQ(report["lock_boxes"].size(), 3u);
  EXPECT_NE(sim::reportText(report).find("register file matches"), std::string::npos);
}

TEST(S3Resume, NothingSavedMeansNoReplay) {
  struct Case {
    const char *name;
    sim::ReadyToLock readyToLock;
  };
  // Two different timings lead to the same outcome: whether the signal comes too early or not at
  // all, the lock box holds no table when resume looks for it.
  for (const Case &c : {Case{"lock before the driver", sim::ReadyToLock::BeforeDispatch},
                        Case{"no lock signal", sim::ReadyToLock::Never}}) {
    SCOPED_TRACE(c.name);
    sim::BootPlan plan = test::defaultPlan();
    plan.readyToLock = c.readyToLock;
    test::BootRun run(plan);
    EXPECT_EQ(run.status, EFI_SUCCESS);
    // A result is present even when there was nothing to replay; the reason is carried in its
    // error text.
    ASSERT_TRUE(run.boot.s3().has_value());
    EXPECT_FALSE(run.boot.s3()->replayed);
    EXPECT_FALSE(run.boot.s3()->match);
    EXPECT_EQ(run.boot.s3()->error, "no boot-script table saved in the lock box");
    // With no table to replay, the chip is not reset either, so the value set during boot is still
    // there.
    EXPECT_TRUE(run.platform().chip()->registers().global[0x25] == 0x01) << "the boot's chip stays programmed";
  }
}

// The total length, which starts at byte 5, stays zero in these handmade tables. The well-formed
// ones below still replay, so the replay does not insist on that field matching the size.
std::vector<uint8_t> header() { return {0xAA, 0x00, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
using test::operator+;
const std::vector<uint8_t> kEnd = {0xFF, 0x00, 0x03};

TEST(S3Replay, MalformedTablesAreRefusedAndNothingIsWritten) {
  // The record is 20 bytes: opcode at 0, length at 2, width at 3, count at 7, address at 11 and
  // one data byte at 19. The variants below each spoil one of these fields.
  std::vector<uint8_t> record = test::ioWriteRecord(0x4E, 0x77);
  std::vector<uint8_t> otherOpcode = record;
  otherOpcode[0] = 0x01;
  std::vector<uint8_t> shortRecord = record;
  // 18 is one less than the 19 bytes that come before the data, so the record cannot even hold its
  // own head.
  shortRecord[2] = 18;
  std::vector<uint8_t> badCount = record;
  // Two one-byte units need 19 + 2 = 21 bytes, but the length still says 20.
  badCount[7] = 2;
  struct Case {
    const char *name;
    std::vector<uint8_t> table;
    const char *message;
  };
  // Messages are matched as substrings, so some entries give only the telling part. Offset 13 is
  // the first byte after the header, where the faulty record starts.
  const std::vector<Case> cases = {
      {"empty", {}, "table shorter than its 13-byte header"},
      {"no header", record + kEnd, "table does not begin with a header record"},
      {"other opcode", header() + otherOpcode + kEnd, "unsupported opcode 0x0001 at offset 13"},
      {"record past the end", header() + std::vector<uint8_t>(record.begin(), record.begin() + 12),
       "record length 20 runs past the end of the table at offset 13"},
      {"head past the end", header() + std::vector<uint8_t>{0x00, 0x00}, "record head runs past the end"},
      {"missing end record", header() + record, "table has no end record"},
      {"shorter than its head", header() + shortRecord + kEnd, "shorter than its 19-byte head at offset 13"},
      {"count against length", header() + badCount + kEnd, "does not hold 2 units of 1 bytes at offset 13"},
      {"bytes after the end", header() + kEnd + record, "bytes follow the end record at offset 13"},
      {"end record of length 4", header() + std::vector<uint8_t>{0xFF, 0x00, 0x04, 0x00}, "end record with length 4"},
  };
  sim::ChipF81216A chip(0x4E, 0x02, 0x16);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Seeding a nonzero value shows that the reset happens even for a refused table: the register
    // must read 0x00 afterwards. It is set again for each case because the chip is shared.
    chip.reg(0, 0x61) = 0x55;
    sim::S3ResumeResult result = sim::replayBootScript(c.table.data(), c.table.size(), chip);
    EXPECT_FALSE(result.replayed);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(result.records, 0u);
    EXPECT_EQ(chip.reg(0, 0x61), 0x00) << "the chip is at power-on";
    EXPECT_FALSE(result.match);
  }
  // The harness can succeed: a well-formed table replays; its write to the
  // POST port, which the chip does not claim, is only counted.
  std::vector<uint8_t> good = header() + test::ioWriteRecord(0x4E, 0x77) + test::ioWriteRecord(0x4E, 0x77) +
                              test::ioWriteRecord(0x4E, 0x25) + test::ioWriteRecord(0x4F, 0x01) +
                              test::ioWriteRecord(0x80, 0x12) + test::ioWriteRecord(0x4E, 0xAA) + kEnd;
  // Puts the chip in the state the good table will rebuild; without it the replay would set 0x25
  // to 0x01 against a suspend value of 0x00 and report a mismatch.
  chip.reg(0, 0x25) = 0x01;
  sim::S3ResumeResult result = sim::replayBootScript(good.data(), good.size(), chip);
  EXPECT_TRUE(result.replayed) << result.error;
  EXPECT_EQ(result.records, 6u);
  EXPECT_EQ(result.otherPortWrites, 1u);
  EXPECT_TRUE(result.match);
}

// A record of several units writes them to successive ports, as PI's
// plain widths do, and a FIFO width (4) writes them all to its one port:
// here a FIFO record enters configuration mode and one two-unit record at
// the index port sets global register 0x25 through the data port.
TEST(S3Replay, UnitsOfARecordGoToSuccessivePortsUnlessItIsAFifo) {
  // The count is the number of data bytes, so this builder suits byte-sized units only, and the
  // one-byte length field limits the data to 255 - 19 = 236 bytes.
  auto record = [](uint32_t width, uint16_t port, std::vector<uint8_t> data) {
    std::vector<uint8_t> bytes = {0x00, 0x00, static_cast<uint8_t>(19 + data.size())};
    for (uint64_t value : {uint64_t{width}, uint64_t{data.size()}}) {
      // Width and count go out as four bytes each, lowest byte first: a count of 2 becomes 02 00
      // 00 00.
      for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    for (int i = 0; i < 8; i++) bytes.push_back(static_cast<uint8_t>(uint64_t{port} >> (8 * i)));
    return bytes + data;
  };
  sim::ChipF81216A chip(0x4E, 0x02, 0x16);
  // The same five writes the table encodes are made by hand first, giving the suspend state that
  // the replay is compared with.
  for (auto [port, value] : std::vector<std::pair<uint16_t, uint8_t>>{
           {0x4E, 0x77}, {0x4E, 0x77}, {0x4E, 0x25}, {0x4F, 0x01}, {0x4E, 0xAA}}) {
    chip.write(port, 1, value);
  }
  // The FIFO record sends both 0x77 keys to 0x4E; spread over successive ports, the second would
  // land on 0x4F and configuration mode would not open. The plain record sends 0x25 to 0x4E and
  // 0x01 to 0x4F.
  std::vector<uint8_t> table =
      header() + record(4, 0x4E, {0x77, 0x77}) + record(0, 0x4E, {0x25, 0x01}) + test::ioWriteRecord(0x4E, 0xAA) + kEnd;
  sim::S3ResumeResult result = sim::replayBootScript(table.data(), table.size(), chip);
  EXPECT_TRUE(result.replayed) << result.error;
  // Records are counted, not units: three records make five port writes here.
  EXPECT_EQ(result.records, 3u);
  EXPECT_EQ(result.otherPortWrites, 0u);
  EXPECT_TRUE(result.match) << ::testing::PrintToString(result.differences);
}

// The replay's comparison can fail: the chip is programmed through its
// ports, then a well-formed table that leaves out some of those writes is
// replayed, and each register that comes back different is named.
TEST(S3Replay, AMissingWriteIsNamed) {
  const std::vector<std::pair<uint16_t, uint8_t>> programming = {
      {0x4E, 0x77}, {0x4E, 0x77}, {0x4E, 0x07}, {0x4F, 0x00}, {0x4E, 0x61}, {0x4F, 0xE8}, {0x4E, 0x25},
      {0x4F, 0x01}, {0x4E, 0x07}, {0x4F, 0x01}, {0x4E, 0x60}, {0x4F, 0x02}, {0x4E, 0xAA}};
  struct Case {
    const char *name;
    std::vector<size_t> left;  // indexes of `programming` not in the table
    // The list is compared whole and in order, global registers before logical devices, so an
    // unexpected extra difference fails too.
    std::vector<std::string> differences;
  };
  // The first case is the control, with nothing left out. Dropping both 6 and 7 keeps the index
  // and data writes paired; dropping 6 alone would send 0x01 to register 0x61, which is still
  // selected.
  const std::vector<Case> cases = {
      {"every write", {}, {}},
      {"the value of 0x61", {5}, {"logical device 0 register 0x61: 0xE8 at suspend, 0x00 after resume"}},
      {"the global 0x25", {6, 7}, {"global register 0x25: 0x01 at suspend, 0x00 after resume"}},
      // Without the second select, 0x60 reaches logical device 0.
      {"a device select",
       {8, 9},
       {"global register 0x07: 0x01 at suspend, 0x00 after resume",
        "logical device 0 register 0x60: 0x00 at suspend, 0x02 after resume",
        "logical device 1 register 0x60: 0x02 at suspend, 0x00 after resume"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::ChipF81216A chip(0x4E, 0x02, 0x16);
    std::vector<uint8_t> table = header();
    for (size_t i = 0; i < programming.size(); i++) {
      // The chip receives the full sequence while the table gets only the writes not left out, so
      // any difference after the replay comes from the omission.
      chip.write(programming[i].first, 1, programming[i].second);
      if (std::find(c.left.begin(), c.left.end(), i) == c.left.end()) {
        table = table + test::ioWriteRecord(programming[i].first, programming[i].second);
      }
    }
    table = table + kEnd;
    sim::S3ResumeResult result = sim::replayBootScript(table.data(), table.size(), chip);
    // A missing write does not make the table malformed: the replay still succeeds, and only the
    // comparison shows the loss.
    EXPECT_TRUE(result.replayed) << result.error;
    EXPECT_EQ(result.records, programming.size() - c.left.size());
    EXPECT_EQ(result.match, c.differences.empty());
    EXPECT_EQ(result.differences, c.differences);
  }
}

}  // namespace
