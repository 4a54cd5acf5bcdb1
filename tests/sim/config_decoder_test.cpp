// SPDX-License-Identifier: BSD-2-Clause-Patent
// The decoded view of configuration accesses: each case is a sequence of
// port accesses written from the chip's protocol (keys 0x77 0x77 and 0xAA
// on the index port, register number on the index port, value on the data
// port one above it) and the lines a reader should see.
#include "sim/report/config_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_test_support.h"

namespace {

using sim::PortStep;

// The first field is the direction, true for a write. For in() the value is the byte the port gave
// back, so a case supplies the chip's answers itself.
PortStep out(uint16_t port, uint8_t value) { return {true, port, value}; }
PortStep in(uint16_t port, uint8_t value) { return {false, port, value}; }

struct DecodeCase {
  const char *name;
  std::vector<PortStep> steps;
  // Compared as one vector, so a missing, extra or reordered line fails the case. Two leading
  // spaces mark a line at port level, four a register of the selected logical device.
  std::vector<std::string> lines;
};

// googletest finds this by argument-dependent lookup and shows the case's name in a failure
// instead of the struct's raw bytes, so it has to stay in the namespace of DecodeCase.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class ConfigDecoder : public testing::TestWithParam<DecodeCase> {};

TEST_P(ConfigDecoder, SaysWhatEachStepMeans) {
  EXPECT_EQ(sim::decodeConfigAccesses(GetParam().steps), GetParam().lines);
}

// A register's meaning depends on the accesses before it: 0xF0 is the mode on device 0 and a
// watchdog register on device 8. The ID bytes 0x02 and 0x16 join to 0x0216. Writing 0x02 to 0x60
// and then 0xF8 to 0x61 gives one line with 0x02F8; with 0x61 written first, the two bytes keep a
// line each. Modes 0x03 and 0x13 differ in bit 0x10 alone, which decides RS232 or RS485. Inside
// configuration mode, selecting a register gives no line by itself, nor does the write to the
// unrelated port 0x1808.
const DecodeCase kCases[] = {
    {"KeysAndChipId",
     {out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x20), in(0x4F, 0x02), out(0x4E, 0x21), in(0x4F, 0x16),
      out(0x4E, 0xAA)},
     {"  enter configuration mode on 0x004E", "  chip ID 0x0216 read: F81216A",
      "  leave configuration mode on 0x004E"}},
    {"OtherChipNamedAsSuch",
     {out(0x2E, 0x77), out(0x2E, 0x77), out(0x2E, 0x20), in(0x2F, 0x05), out(0x2E, 0x21), in(0x2F, 0x16)},
     {"  enter configuration mode on 0x002E", "  chip ID 0x0516 read: not an F81216A"}},
    {"ProbeThatFindsNothingThenAnotherPort",
     {out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x20), in(0x4F, 0xFF), out(0x162E, 0x77), out(0x162E, 0x77)},
     {"  enter configuration mode on 0x004E", "  chip ID high byte 0x20 read: 0xFF, not an F81216A's",
      "  enter configuration mode on 0x162E"}},
    {"DeviceRegistersGroupedUnderTheirDevice",
     {out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x07), out(0x4F, 0x01), out(0x4E, 0x60), out(0x4F, 0x02),
      out(0x4E, 0x61), out(0x4F, 0xF8), out(0x4E, 0x70), out(0x4F, 0x04), out(0x4E, 0x30), out(0x4F, 0x01),
      out(0x4E, 0x07), out(0x4F, 0x08), out(0x4E, 0xF0), out(0x4F, 0x10), out(0x4E, 0xAA)},
     {"  enter configuration mode on 0x004E", "  select logical device 1 (UART instance 1)",
      "    base address 0x60/0x61 = 0x02F8", "    IRQ 0x70 = 4", "    activate 0x30 = 0x01: on",
      "  select logical device 8 (watchdog)", "    watchdog register 0xF0 = 0x10",
      "  leave configuration mode on 0x004E"}},
    {"UartModeBitAndReadModifyWrite",
     {out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x07), out(0x4F, 0x00), out(0x4E, 0xF0), in(0x4F, 0x13),
      out(0x4E, 0xF0), out(0x4F, 0x03), out(0x4E, 0xF0), out(0x4F, 0x13), out(0x4E, 0x30), out(0x4F, 0x00)},
     {"  enter configuration mode on 0x004E", "  select logical device 0 (UART instance 0)",
      "    read register 0xF0: 0x13", "    mode 0xF0 = 0x03: RS232", "    mode 0xF0 = 0x13: RS485",
      "    activate 0x30 = 0x00: off"}},
    {"GlobalRegistersAndLoneBaseBytes",
     {out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x25), out(0x4F, 0x01), out(0x4E, 0x07), out(0x4F, 0x05),
      out(0x4E, 0x61), out(0x4F, 0xE8), out(0x4E, 0x60), out(0x4F, 0x03), out(0x4E, 0x70), out(0x4F, 0x00)},
     {"  enter configuration mode on 0x004E", "  global register 0x25 = 0x01",
      "  select logical device 5 (not a device of the F81216A)", "    base address low byte 0x61 = 0xE8",
      "    base address high byte 0x60 = 0x03", "    IRQ 0x70 = 0"}},
    {"KeysAgainAndWritesOutsideConfigurationMode",
     {out(0x4F, 0x01), out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x77), out(0x4E, 0x77), out(0x1808, 0x00),
      out(0x4E, 0xAA), out(0x4E, 0x07)},
     {"  write 0x01 to 0x004F outside configuration mode", "  enter configuration mode on 0x004E",
      "  enter configuration mode on 0x004E (already in it)", "  leave configuration mode on 0x004E",
      "  write 0x07 to 0x004E outside configuration mode"}},
};

// googletest accepts only letters, digits and underscores in a generated name and needs the names
// to be unique, so each case name is written as one word.
INSTANTIATE_TEST_SUITE_P(Table, ConfigDecoder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The text report carries both decoded views beside the raw lists: the
// default board's UART 0 is set to RS485 during the boot and again by the
// S3 boot script.
TEST(ConfigDecoderReport, DecodesTheTraceAndTheBootScript) {
  // Starts at a value that fails the check below, so a run that stores no exit code is not taken
  // for a success.
  int code = -1;
  std::string text = test::runCommand(test::toolCommand(""), &code);
  ASSERT_EQ(code, 0);
  size_t trace = text.find("\nPort trace, decoded:\n");
  size_t script = text.find("\nS3 boot script, decoded:\n");
  ASSERT_NE(trace, std::string::npos) << text;
  ASSERT_NE(script, std::string::npos) << text;
  // Searching from the heading on keeps a match earlier in the report from counting.
  EXPECT_NE(text.find("    mode 0xF0 = 0x10: RS485", trace), std::string::npos);
  EXPECT_NE(text.find("    mode 0xF0 = 0x10: RS485", script), std::string::npos);
  EXPECT_NE(text.find("  out  0x004E  0x77"), std::string::npos) << "the raw trace stays";
}

}  // namespace
