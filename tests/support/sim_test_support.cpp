// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim_test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <regex>

#include "platform/host_hardware.h"
#include "sim/boot/protocol_calls.h"
#include "sim/images/host_image.h"

// Turns what a simulated boot leaves behind into values a test can compare, and builds the
// expected values. Port accesses and boot script entries both become a Trace, so the same
// builders, joined with operator+, describe either. BootRun boots while it is constructed;
// BootedConsumer then marks where the boot ended, so that its views cover the test's own calls.
extern "C" HOST_HARDWARE gHostHardware;

namespace test {

std::ostream &operator<<(std::ostream &out, const Io &io) {
  return out << (io.out ? "out " : "in ") << std::hex << std::showbase << io.port << " " << io.value << std::dec;
}

Trace operator+(Trace a, const Trace &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Trace configTrace(const sim::Platform &platform) {
  Trace trace;
  for (const sim::PortAccess &access : const_cast<sim::Platform &>(platform).bus().trace()) {
    // The range is half open: 0x1808 to 0x180B are dropped, 0x180C is kept.
    if (access.port >= 0x1808 && access.port < 0x180C) {
      continue;
    }
    trace.push_back({access.isWrite, access.port, access.value});
  }
  return trace;
}

// probe(0x4E, {0xAB}) gives out 0x4E 0x77 twice, out 0x4E 0x20, in 0x4F 0xAB; a second ID adds
// register 0x21 and its read. The exit key is not included, so a caller expecting one appends
// exitKey(port).
Trace probe(uint16_t port, std::initializer_list<uint8_t> idReads) {
  Trace trace = enterKeys(port);
  uint8_t reg = 0x20;
  for (uint8_t value : idReads) {
    trace.push_back(Out(port, reg++));
    trace.push_back(In(static_cast<uint16_t>(port + 1), value));
  }
  return trace;
}

Trace writeRegister(uint16_t port, uint8_t reg, uint8_t value) {
  return {Out(port, reg), Out(static_cast<uint16_t>(port + 1), value)};
}
Trace enterKeys(uint16_t port) { return {Out(port, 0x77), Out(port, 0x77)}; }
Trace exitKey(uint16_t port) { return {Out(port, 0xAA)}; }

std::string runCommand(const std::string &command, int *exitCode) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (exitCode != nullptr) {
      *exitCode = -1;
    }
    return output;
  }
  char buffer[4096];
  size_t n;
  // Appending by count keeps null bytes in the output.
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  int status = pclose(pipe);
  if (exitCode != nullptr) {
    *exitCode = WEXITSTATUS(status);
  }
  return output;
}

std::string toolCommand(const std::string &arguments) { return std::string(MARLOWBECK_SIM_TOOL) + " " + arguments; }

void connectUnitHardware() { gHostHardware = sim::hostHardware(); }

// Members are initialized in declaration order: nv must exist before boot takes its address, and
// boot before dispatchDriver() yields the status.
BootRun::BootRun(sim::BootPlan plan) : boot(plan, &nv), status(boot.dispatchDriver()) {}

sim::BootPlan defaultPlan() { return sim::BootPlan{}; }

sim::BootPlan testHooksPlan() {
  sim::BootPlan plan;
  plan.imagePath = MARLOWBECK_HOST_TEST_HOOKS_IMAGE;
  plan.imageName = "MarlowbeckDxeTestHooks";
  return plan;
}

Trace scriptWrites(const sim::Platform &platform) {
  Trace writes;
  for (const sim::ScriptIoWrite &record : sim::dxeScriptWrites(platform)) {
    writes.push_back(Out(static_cast<uint16_t>(record.address), record.data.at(0)));
  }
  return writes;
}

BootedConsumer::BootedConsumer(sim::BootPlan plan)
    : run(std::move(plan)), scriptBefore(scriptWrites(run.platform()).size()) {
  run.platform().bus().clearTrace();
}

Trace BootedConsumer::scriptAdded() {
  Trace all = scriptWrites(run.platform());
  // Relies on the script only growing: with 40 entries before and 51 now, the last 11 are
  // returned.
  return Trace(all.begin() + static_cast<long>(scriptBefore), all.end());
}

sim::BootPlan setupPlan(sim::BootPlan plan) {
  plan.imagePath = MARLOWBECK_HOST_SETUP_IMAGE;
  plan.imageName = "MarlowbeckDxeSetup";
  return plan;
}

nlohmann::json withoutAddresses(nlohmann::json report) {
  if (report.contains("allocations") && report["allocations"].is_array()) {
    std::vector<nlohmann::json> list(report["allocations"].begin(), report["allocations"].end());
    // Sorting by serialized text gives equal allocations the same order, however the report listed
    // them.
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.dump() < b.dump(); });
    report["allocations"] = list;
  }
  if (report.contains("published_tables_hex") && report["published_tables_hex"].is_array()) {
    // OperationRegion (LGDN, SystemMemory, DWordConst <address>, ...)
    static const std::regex region("(5B804C47444E000C)[0-9A-Fa-f]{8}");
    for (auto &table : report["published_tables_hex"]) {
      // $1 puts the matched opcode, name, space and DWord prefix back, so only the address's eight
      // hex digits are masked and the other bytes are still compared.
      table = std::regex_replace(table.get<std::string>(), region, "$1<address>");
    }
  }
  report.erase("published_table_disassembly");
  report.erase("published_table_disassembly_skipped");
  return report;
}

}  // namespace test
