// SPDX-License-Identifier: BSD-2-Clause-Patent
// The tool's protocol calls over a long series: each report lists exactly
// the boot-script entries its own call added, while the table grows onto
// new pages under them.
#include "sim/boot/protocol_calls.h"

#include <cstdio>

#include "support/sim_test_support.h"

namespace {

using test::enterKeys;
using test::exitKey;
using test::Trace;
using test::writeRegister;

constexpr uint16_t kPort = 0x4E;

// The report's wording of an 8-bit I/O-write record.
std::vector<std::string> described(const Trace &writes) {
  std::vector<std::string> lines;
  for (const test::Io &io : writes) {
    char line[32];
    std::snprintf(line, sizeof line, "out8 0x%04X = 0x%02X", io.port, io.value);
    lines.push_back(line);
  }
  return lines;
}

struct Step {
  std::string text;
  Trace added;  // the entries the call must add, in order
};

// Four kinds of call in turn, their values changing with the step, so a
// report showing a neighbour's entries differs from its own: resources
// (base, IRQ), a read of the record, enable on or off, a read of the chip.
std::vector<Step> steps(unsigned count) {
  Trace select = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00);
  std::vector<Step> list;
  for (unsigned i = 0; i < count; i++) {
    unsigned base = 0x200 + 8 * i, irq = 1 + i % 15;
    switch (i % 4) {
      case 0:
        list.push_back({"set-resources=" + std::to_string(base) + "," + std::to_string(irq),
                        select + writeRegister(kPort, 0x60, static_cast<uint8_t>(base >> 8)) +
                            writeRegister(kPort, 0x61, static_cast<uint8_t>(base)) +
                            writeRegister(kPort, 0x70, static_cast<uint8_t>(irq)) + exitKey(kPort)});
        break;
      case 1:
        list.push_back({"get-resource-info", {}});
        break;
      case 2:
        list.push_back({"set-enable=" + std::to_string(i / 4 % 2),
                        select + writeRegister(kPort, 0x30, static_cast<uint8_t>(i / 4 % 2)) + exitKey(kPort)});
        break;
      default:
        list.push_back({"read-resources", {}});
        break;
    }
  }
  return list;
}

TEST(ProtocolCalls, EachOfManyReportsExactlyTheEntriesItAdded) {
  const std::vector<Step> series = steps(600);
  std::vector<sim::ProtocolCall> calls(series.size());
  for (size_t i = 0; i < series.size(); i++) {
    ASSERT_FALSE(sim::parseProtocolCall(sim::DeviceProtocol::Serial, series[i].text, &calls[i]).has_value());
  }
  nlohmann::json reports;
  size_t recordsBefore = 0;
  uint16_t pagesBefore = 0;
  sim::BootPlan plan = test::defaultPlan();
  plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    recordsBefore = sim::dxeScriptWrites(platform).size();
    pagesBefore = sim::dxeScriptState(platform).value_or(sim::ScriptStateView{}).tablePages;
    reports = sim::runProtocolCalls(platform, calls);
  };
  test::BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_EQ(reports.size(), series.size());

  std::vector<std::string> all;
  for (size_t i = 0; i < series.size(); i++) {
    EXPECT_EQ(reports[i]["status"], "EFI_SUCCESS") << series[i].text;
    EXPECT_EQ(reports[i]["boot_script_added"].get<std::vector<std::string>>(), described(series[i].added))
        << "call " << i << ": " << series[i].text;
    std::vector<std::string> added = described(series[i].added);
    all.insert(all.end(), added.begin(), added.end());
  }

  // The whole table, parsed from its header, holds the same entries past
  // the ones made before the calls; and it moved onto larger pages while
  // the calls went on.
  std::vector<sim::ScriptIoWrite> table = sim::dxeScriptWrites(run.platform());
  ASSERT_EQ(table.size(), recordsBefore + all.size());
  Trace tail;
  for (size_t i = recordsBefore; i < table.size(); i++) {
    tail.push_back(test::Out(static_cast<uint16_t>(table[i].address), table[i].data.at(0)));
  }
  EXPECT_EQ(described(tail), all);
  std::optional<sim::ScriptStateView> state = sim::dxeScriptState(run.platform());
  ASSERT_TRUE(state.has_value());
  EXPECT_GT(state->tablePages, pagesBefore);
}

}  // namespace
