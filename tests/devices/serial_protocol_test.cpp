// SPDX-License-Identifier: BSD-2-Clause-Patent
// The serial port device protocol over emulated boots, called the way a
// consumer driver calls it, and a consumer that calls it from the
// notification of its arrival, in the middle of initialization.
#include <algorithm>

#include "core/sio.h"
#include "devices/sio_protocols.h"
#include "sim/boot/protocol_calls.h"
#include "sim/images/host_image.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;
using test::enterKeys;
using test::exitKey;
using test::Out;
using test::scriptWrites;
using test::Trace;
using test::writeRegister;

constexpr uint16_t kPort = 0x4E;

SIO_SERIAL_DEVICE_PROTOCOL *serialOf(sim::Platform &platform) {
  void *interface = nullptr;
  if (platform.locateProtocol(gSioSerialDeviceProtocolGuid, nullptr, &interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<SIO_SERIAL_DEVICE_PROTOCOL *>(interface);
}

uint8_t recordSwitch(BootRun &run) {
  auto context = reinterpret_cast<const SIO_CHIP_CONTEXT *(*)()>(run.boot.driver().host->symbol("SioTestChipContext"));
  return context ? context()->RecordSwitch : 0xEE;
}

// A consumer's calls come before the platform locks SMM (after that the
// boot script takes no more records from outside SMM).
sim::BootPlan unlockedPlan() {
  sim::BootPlan plan = test::testHooksPlan();
  plan.readyToLock = sim::ReadyToLock::Never;
  return plan;
}

// A booted driver with its serial protocol found.
struct Booted : test::BootedConsumer {
  Booted() : BootedConsumer(unlockedPlan()) {}
  SIO_SERIAL_DEVICE_PROTOCOL *serial = serialOf(run.platform());
};

TEST(SerialProtocol, ResourceInfoThenReadResources) {
  Booted b;
  ASSERT_EQ(b.run.status, EFI_SUCCESS);
  ASSERT_NE(b.serial, nullptr);
  SIO_RESOURCE_INFO *info = nullptr;
  UINT32 instance = 7;
  EXPECT_EQ(b.serial->GetResourceInfo(&info, &instance), EFI_SUCCESS);
  ASSERT_NE(info, nullptr);
  // The record is a copy of the device-table row, not of the chip.
  EXPECT_EQ(info->BaseAddress, 0x03E8);
  EXPECT_EQ(info->Irq, 4);
  EXPECT_EQ(info->State, 0);
  EXPECT_EQ(instance, 0u);
  EXPECT_TRUE(b.trace().empty()) << "GetResourceInfo touched the chip";

  SIO_RESOURCE_INFO *read = nullptr;
  EXPECT_EQ(b.serial->ReadResources(&read), EFI_SUCCESS);
  EXPECT_EQ(read, info);
  EXPECT_EQ(read->BaseAddress, 0x03E8);
  EXPECT_EQ(read->Irq, 3);
  EXPECT_EQ(read->State, 0);
  EXPECT_TRUE(b.scriptAdded().empty());
  EXPECT_FALSE(b.run.platform().chip()->inConfigMode());
}

struct RecordCase {
  const char *name;
  std::vector<uint8_t> overrides;  // (row, mode, state) triples for UART 0's row
  uint8_t state;
};

class ResourceRecord : public testing::TestWithParam<RecordCase> {};

// The record copies the row as the hook pass found it, State included: a
// port the setup variable disabled (mode 0, state 0xFF) still gets the
// protocol, and its record says 0xFF.
TEST_P(ResourceRecord, CopiesTheRowsState) {
  sim::BootPlan plan;
  plan.imagePath = MARLOWBECK_HOST_DEVICE_OVERRIDES_IMAGE;
  plan.imageName = "MarlowbeckDxeDeviceOverrides";
  std::vector<uint8_t> overrides = GetParam().overrides;
  overrides.push_back(0xFF);
  plan.board.extraPointerPcds[0x7E570002] = overrides;
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  SIO_SERIAL_DEVICE_PROTOCOL *serial = serialOf(run.platform());
  ASSERT_NE(serial, nullptr);
  SIO_RESOURCE_INFO *info = nullptr;
  UINT32 instance = 7;
  EXPECT_EQ(serial->GetResourceInfo(&info, &instance), EFI_SUCCESS);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->BaseAddress, 0x03E8);
  EXPECT_EQ(info->Irq, 4);
  EXPECT_EQ(info->State, GetParam().state);
  EXPECT_EQ(instance, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceRecord,
                         testing::Values(RecordCase{"DisabledBySetup", {0, 0, 0xFF}, 0xFF},
                                         RecordCase{"EnabledWithSetupState", {0, 1, 0xFF}, 0xFF},
                                         RecordCase{"Automatic", {0, 2, 0}, 0x00}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SerialProtocol, SetResourcesIsRecordedAndLeavesTheRecordAlone) {
  Booted b;
  ASSERT_NE(b.serial, nullptr);
  SIO_RESOURCE_INFO resources = {0x02F8, 3, 0x5A};
  EXPECT_EQ(b.serial->SetResources(&resources), EFI_SUCCESS);
  Trace expected = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0x60, 0x02) +
                   writeRegister(kPort, 0x61, 0xF8) + writeRegister(kPort, 0x70, 0x03) + exitKey(kPort);
  EXPECT_EQ(b.trace(), expected);
  EXPECT_EQ(b.scriptAdded(), expected);
  EXPECT_EQ(b.scriptAdded().size(), 11u);
  EXPECT_EQ(recordSwitch(b.run), 0);
  EXPECT_EQ(b.run.platform().chip()->reg(0, 0x60), 0x02);
  EXPECT_EQ(b.run.platform().chip()->reg(0, 0x61), 0xF8);
  EXPECT_FALSE(b.run.platform().chip()->inConfigMode());

  SIO_RESOURCE_INFO *info = nullptr;
  UINT32 instance = 0;
  b.serial->GetResourceInfo(&info, &instance);
  EXPECT_EQ(info->BaseAddress, 0x03E8) << "the record follows the chip only after ReadResources";
  EXPECT_EQ(info->Irq, 4);
  b.serial->ReadResources(&info);
  EXPECT_EQ(info->BaseAddress, 0x02F8);
  EXPECT_EQ(info->Irq, 3);
  EXPECT_EQ(info->State, 0) << "State is neither read from the caller nor from the chip";
}

class SerialSetEnable : public testing::TestWithParam<std::pair<uint8_t, uint8_t>> {};

TEST_P(SerialSetEnable, WritesActivate) {
  auto [enable, written] = GetParam();
  Booted b;
  ASSERT_NE(b.serial, nullptr);
  EXPECT_EQ(b.serial->SetEnable(enable), EFI_SUCCESS);
  Trace expected =
      enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0x30, written) + exitKey(kPort);
  EXPECT_EQ(b.trace(), expected);
  EXPECT_EQ(b.scriptAdded(), expected);
  EXPECT_EQ(recordSwitch(b.run), 0);
  EXPECT_EQ(b.run.platform().chip()->reg(0, 0x30), written);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialSetEnable,
                         testing::Values(std::make_pair(2, 1), std::make_pair(1, 1), std::make_pair(0xFF, 1),
                                         std::make_pair(0, 0)));

TEST(SerialProtocol, UnsupportedWhateverItIsGiven) {
  Booted b;
  ASSERT_NE(b.serial, nullptr);
  EXPECT_EQ(b.serial->Unsupported(), EFI_UNSUPPORTED);
  EXPECT_EQ(b.serial->Unsupported(nullptr, 5, 0x2F8), EFI_UNSUPPORTED);
  EXPECT_TRUE(b.trace().empty());
}

// No pool for the 4-byte record: nothing is installed and initialization
// completes all the same.
TEST(SerialProtocol, NoPoolForTheRecordInstallsNothing) {
  sim::BootPlan plan = test::testHooksPlan();
  plan.beforeEntry = [](sim::Platform &platform, sim::ImageRecord &image) {
    int driver = image.id;
    platform.memory().faults().failIf = [driver](const sim::Allocation &a) {
      return a.owner == driver && !a.pages && a.size == sizeof(SIO_RESOURCE_INFO);
    };
  };
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(serialOf(run.platform()), nullptr);
  EXPECT_FALSE(run.platform().chip()->inConfigMode());
  EXPECT_EQ(test::configTrace(run.platform()).back(), Out(kPort, 0xAA));
}

// ---- A consumer notified of the protocol's arrival during initialization ----

enum class ConsumerCall { SetResources, SetEnableOff, ReadResources };

struct Consumer {
  ConsumerCall call;
  unsigned calls = 0;
  EFI_STATUS status = EFI_NOT_STARTED;
};

VOID EFIAPI OnSerialArrival(EFI_EVENT, VOID *context) {
  auto *consumer = static_cast<Consumer *>(context);
  SIO_SERIAL_DEVICE_PROTOCOL *serial = serialOf(*sim::Platform::current());
  if (serial == nullptr) {
    return;
  }
  consumer->calls++;
  SIO_RESOURCE_INFO resources = {0x02F8, 3, 0};
  SIO_RESOURCE_INFO *info = nullptr;
  switch (consumer->call) {
    case ConsumerCall::SetResources:
      consumer->status = serial->SetResources(&resources);
      break;
    case ConsumerCall::SetEnableOff:
      consumer->status = serial->SetEnable(0);
      break;
    case ConsumerCall::ReadResources:
      consumer->status = serial->ReadResources(&info);
      break;
  }
}

struct ConsumerCase {
  const char *name;
  ConsumerCall call;
  Trace consumerWrites;  // what the call adds to initialization's writes
};

class ConsumerDuringInit : public testing::TestWithParam<ConsumerCase> {};

// The consumer's call runs between the hook pass's install and the rest of
// initialization. Its writes join initialization's, no key of its own is
// written, and recording stays on: the whole programming is on the chip
// and in the boot script.
TEST_P(ConsumerDuringInit, InitializationKeepsConfigurationModeAndRecording) {
  BootRun plain(test::testHooksPlan());
  Trace plainTrace = test::configTrace(plain.platform());
  Trace plainScript = scriptWrites(plain.platform());

  Consumer consumer{GetParam().call};
  sim::BootPlan plan = test::testHooksPlan();
  plan.board.boardTable = std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF};
  plan.beforeEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    EFI_EVENT event = nullptr;
    void *registration = nullptr;
    ASSERT_EQ(platform.createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSerialArrival, &consumer, nullptr, &event),
              EFI_SUCCESS);
    ASSERT_EQ(platform.registerProtocolNotify(gSioSerialDeviceProtocolGuid, event, &registration), EFI_SUCCESS);
  };
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  ASSERT_EQ(consumer.calls, 1u);
  EXPECT_EQ(consumer.status, EFI_SUCCESS);

  sim::Platform &platform = run.platform();
  Trace trace = test::configTrace(platform);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), Out(kPort, 0x77)), 4) << "keys beyond detection's and init's";
  EXPECT_EQ(std::count(trace.begin(), trace.end(), Out(kPort, 0xAA)), 1);
  EXPECT_EQ(trace.back(), Out(kPort, 0xAA));
  EXPECT_FALSE(platform.chip()->inConfigMode());
  EXPECT_EQ(recordSwitch(run), 0);

  // Everything initialization programs after the consumer's call is on the
  // chip: the watchdog switched off and UART 0 set to RS485.
  EXPECT_EQ(platform.chip()->reg(8, 0x30), 0x00);
  EXPECT_EQ(platform.chip()->reg(0, 0xF0) & 0x10, 0x10);

  // The boot script holds the plain boot's writes with the consumer's
  // inserted where it ran, right after the register table, and the
  // board pass's writes after them.
  Trace script = scriptWrites(platform);
  size_t tableEnd = 2 + 12 * 2;
  Trace expected(plainScript.begin(), plainScript.begin() + static_cast<long>(tableEnd));
  expected = expected + GetParam().consumerWrites;
  expected.insert(expected.end(), plainScript.begin() + static_cast<long>(tableEnd), plainScript.end() - 1);
  expected = expected + writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0xF0, 0x10) + exitKey(kPort);
  EXPECT_EQ(script, expected);
  EXPECT_GT(plainTrace.size(), 0u);

  // S3 resume replays that table onto a reset chip and finds the register
  // file the boot left.
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->replayed) << run.boot.s3()->error;
  EXPECT_TRUE(run.boot.s3()->match) << testing::PrintToString(run.boot.s3()->differences);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsumerDuringInit,
    testing::Values(ConsumerCase{"SetResources", ConsumerCall::SetResources,
                                 writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0x60, 0x02) +
                                     writeRegister(kPort, 0x61, 0xF8) + writeRegister(kPort, 0x70, 0x03)},
                    ConsumerCase{"SetEnableOff", ConsumerCall::SetEnableOff,
                                 writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0x30, 0x00)},
                    ConsumerCase{"ReadResources", ConsumerCall::ReadResources, writeRegister(kPort, 0x07, 0x00)}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
