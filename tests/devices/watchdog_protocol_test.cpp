// SPDX-License-Identifier: BSD-2-Clause-Patent
// The watchdog protocol over emulated boots. The built-in device table has
// the watchdog row in mode 0, so the protocol is installed here by an image
// whose board hook sets that row's mode to 1 before the device passes, as a
// stored setup variable would.
#include <cstdio>

#include "devices/sio_protocols.h"
#include "sim/boot/protocol_calls.h"
#include "support/sim_test_support.h"

namespace {

using test::BootRun;
using test::enterKeys;
using test::exitKey;
using test::In;
using test::Out;
using test::Trace;
using test::writeRegister;

constexpr uint16_t kPort = 0x4E;

sim::BootPlan watchdogEnabledPlan() {
  sim::BootPlan plan;
  plan.imagePath = MARLOWBECK_HOST_DEVICE_OVERRIDES_IMAGE;
  plan.imageName = "MarlowbeckDxeDeviceOverrides";
  plan.board.extraPointerPcds[0x7E570002] = {2, 1, 0, 0xFF};  // row 2 (watchdog): mode 1
  // The calls come before the platform locks SMM, while the boot script
  // still takes records from outside SMM.
  plan.readyToLock = sim::ReadyToLock::Never;
  return plan;
}

// A booted driver with its watchdog protocol found.
struct Booted : test::BootedConsumer {
  Booted() : BootedConsumer(watchdogEnabledPlan()) {}
  SIO_WATCHDOG_PROTOCOL *watchdog = locate<SIO_WATCHDOG_PROTOCOL>(gSioWatchdogProtocolGuid);
  uint8_t &reg(uint8_t ldn, uint8_t index) { return run.platform().chip()->reg(ldn, index); }
};

Trace bracket(const Trace &inside) { return enterKeys(kPort) + inside + exitKey(kPort); }

TEST(WatchdogProtocol, SetActivationWritesTheValueUnchanged) {
  Booted b;
  ASSERT_NE(b.watchdog, nullptr);
  EXPECT_EQ(b.watchdog->SetActivation(5), EFI_SUCCESS);
  EXPECT_EQ(b.trace(), bracket(writeRegister(kPort, 0x07, 0x08) + writeRegister(kPort, 0x30, 0x05)));
  EXPECT_EQ(b.reg(8, 0x30), 0x05);
}

struct F0Case {
  uint8_t preset;
  uint8_t set;
  uint8_t written;
};

void PrintTo(const F0Case &c, std::ostream *out) { *out << "preset " << int(c.preset) << " set " << int(c.set); }

class WatchdogSetF0Bit3 : public testing::TestWithParam<F0Case> {};

// Read-modify-write of bit 3; the other bits keep their values, whether
// they are set or clear.
TEST_P(WatchdogSetF0Bit3, KeepsTheOtherBits) {
  const F0Case &c = GetParam();
  Booted b;
  ASSERT_NE(b.watchdog, nullptr);
  b.reg(8, 0xF0) = c.preset;
  EXPECT_EQ(b.watchdog->SetF0Bit3(c.set), EFI_SUCCESS);
  EXPECT_EQ(b.trace(), bracket(writeRegister(kPort, 0x07, 0x08) + Trace{Out(kPort, 0xF0), In(kPort + 1, c.preset)} +
                               writeRegister(kPort, 0xF0, c.written)));
  EXPECT_EQ(b.reg(8, 0xF0), c.written);
}

INSTANTIATE_TEST_SUITE_P(Table, WatchdogSetF0Bit3,
                         testing::Values(F0Case{0x10, 1, 0x18}, F0Case{0x18, 0, 0x10}, F0Case{0xE7, 1, 0xEF},
                                         F0Case{0xFF, 0, 0xF7}, F0Case{0x00, 2, 0x08}),
                         [](const auto &info) {
                           char name[24];
                           std::snprintf(name, sizeof name, "Preset%02XSet%u", info.param.preset, info.param.set);
                           return std::string(name);
                         });

TEST(WatchdogProtocol, WriteF1TakesTheLowByte) {
  Booted b;
  ASSERT_NE(b.watchdog, nullptr);
  EXPECT_EQ(b.watchdog->WriteF1(0x013C), EFI_SUCCESS);
  EXPECT_EQ(b.trace(), bracket(writeRegister(kPort, 0x07, 0x08) + writeRegister(kPort, 0xF1, 0x3C)));
  EXPECT_EQ(b.reg(8, 0xF1), 0x3C);
}

// WriteRegister selects nothing: after SetActivation it reaches LDN 8.
TEST(WatchdogProtocol, WriteRegisterActsOnTheLastSelectedDevice) {
  Booted b;
  ASSERT_NE(b.watchdog, nullptr);
  uint8_t uartActivate = b.reg(0, 0x30);
  b.watchdog->SetActivation(0);
  b.run.platform().bus().clearTrace();
  EXPECT_EQ(b.watchdog->WriteRegister(0x30, 1), EFI_SUCCESS);
  EXPECT_EQ(b.trace(), bracket(writeRegister(kPort, 0x30, 0x01)));
  EXPECT_EQ(b.reg(8, 0x30), 0x01);
  EXPECT_EQ(b.reg(0, 0x30), uartActivate);
}

TEST(WatchdogProtocol, GetContextIsNull) {
  Booted b;
  ASSERT_NE(b.watchdog, nullptr);
  VOID *context = &b;
  EXPECT_EQ(b.watchdog->GetContext(&context), EFI_SUCCESS);
  EXPECT_EQ(context, nullptr);
  EXPECT_TRUE(b.trace().empty());
}

// After initialization the record switch is off: none of the operations
// adds to the boot script (the serial protocol's setter in the same boot
// does, so the boot script is being watched).
TEST(WatchdogProtocol, NothingIsRecordedAfterInitialization) {
  Booted b;
  ASSERT_NE(b.watchdog, nullptr);
  b.watchdog->SetActivation(5);
  b.watchdog->SetF0Bit3(1);
  b.watchdog->WriteF1(0x013C);
  b.watchdog->WriteRegister(0x30, 1);
  EXPECT_EQ(sim::dxeScriptWrites(b.run.platform()).size(), b.scriptBefore);

  void *interface = nullptr;
  ASSERT_EQ(b.run.platform().locateProtocol(gSioSerialDeviceProtocolGuid, nullptr, &interface), EFI_SUCCESS);
  static_cast<SIO_SERIAL_DEVICE_PROTOCOL *>(interface)->SetEnable(1);
  EXPECT_EQ(sim::dxeScriptWrites(b.run.platform()).size(), b.scriptBefore + 7);
}

// The built-in data installs no watchdog protocol.
TEST(WatchdogProtocol, NotInstalledWithBuiltInData) {
  BootRun run(test::defaultPlan());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  void *interface = nullptr;
  EXPECT_EQ(run.platform().locateProtocol(gSioWatchdogProtocolGuid, nullptr, &interface), EFI_NOT_FOUND);
}

}  // namespace
