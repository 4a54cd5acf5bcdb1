// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers shared by the tests: expected port traces, boots of the host
// images, and views of what a boot left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/boot/boot.h"
#include "sim/firmware/nv_store.h"

namespace test {

// One port access as the tests spell it.
struct Io {
  bool out;
  uint16_t port;
  uint32_t value;
  bool operator==(const Io &other) const = default;
};
inline Io Out(uint16_t port, uint32_t value) { return {true, port, value}; }
inline Io In(uint16_t port, uint32_t value) { return {false, port, value}; }
std::ostream &operator<<(std::ostream &out, const Io &io);

using Trace = std::vector<Io>;
Trace operator+(Trace a, const Trace &b);

// The platform's accesses to the chip's configuration ports only (the
// power-management timer reads of the frequency measurement left out).
Trace configTrace(const sim::Platform &platform);

// Expected accesses of one detection probe: enter key, then register 0x20
// and, when the first ID matched and a second one is compared, 0x21.
Trace probe(uint16_t port, std::initializer_list<uint8_t> idReads);
// Expected accesses of a register write and of the keys.
Trace writeRegister(uint16_t port, uint8_t reg, uint8_t value);
Trace enterKeys(uint16_t port);
Trace exitKey(uint16_t port);

// Runs a shell command and returns what it printed on standard output;
// the exit status goes to *exitCode when given.
std::string runCommand(const std::string &command, int *exitCode = nullptr);
// The shell command that runs marlowbeck-sim with the given arguments.
std::string toolCommand(const std::string &arguments);

// Connects the driver routines linked into the tests to the platform.
void connectUnitHardware();

struct BootRun {
  explicit BootRun(sim::BootPlan plan);
  sim::NvStore nv;
  sim::SimulatedBoot boot;
  EFI_STATUS status;
  sim::Platform &platform() { return boot.platform(); }
};

// The port writes of the DXE boot script, in order, as trace entries.
Trace scriptWrites(const sim::Platform &platform);

// A booted driver whose protocols a test then calls as a consumer driver
// does: after the boot the port trace is cleared and the boot script's
// length noted, so that trace() and scriptAdded() hold what the test's
// calls did and nothing of the boot.
struct BootedConsumer {
  explicit BootedConsumer(sim::BootPlan plan);
  // The interface the boot installed under Guid, or null.
  template <class Protocol>
  Protocol *locate(const EFI_GUID &guid) {
    void *interface = nullptr;
    return run.platform().locateProtocol(guid, nullptr, &interface) == EFI_SUCCESS ? static_cast<Protocol *>(interface)
                                                                                   : nullptr;
  }
  Trace trace() { return configTrace(run.platform()); }
  Trace scriptAdded();

  BootRun run;
  size_t scriptBefore;
};

sim::BootPlan defaultPlan();
sim::BootPlan testHooksPlan();
// The plan with the setup image (MarlowbeckDxeSetup) for the driver, the
// rest of it as given.
sim::BootPlan setupPlan(sim::BootPlan plan = defaultPlan());

// A boot report without what may differ between two correct runs: where
// memory happened to lie. Allocations are compared as a sorted list (the
// report lists them in address order); the SSDT's operation region holds
// the device buffer's address, which is masked; the disassembly of the
// table (a rendering of the same bytes, with a time stamp) is left out.
nlohmann::json withoutAddresses(nlohmann::json report);

}  // namespace test
