// SPDX-License-Identifier: BSD-2-Clause-Patent
// Standard Super I/O children over emulated boots: the child of a UART
// whose board block holds the standard Super I/O record, checked with the
// emulator's own definitions against the encodings of the UEFI, PI and ACPI
// specifications, its Super I/O protocol called the way a standard serial
// driver calls it, and the emulated standard serial driver writing through
// the emulated 16550.
#include <numeric>

#include "sim/boot/protocol_calls.h"
#include "sim/formats/acpi_resources.h"
#include "sim/formats/standard_sio_wire.h"
#include "sim/hardware/board_hardware.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/report/report.h"
#include "sim/services/pci_lpc_bridge.h"
#include "sim/services/standard_serial_driver.h"
#include "support/case_printer.h"
#include "support/expected_chip.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;
using test::enterKeys;
using test::exitKey;
using test::In;
using test::Out;
using test::scriptWrites;
using test::Trace;
using test::writeRegister;

constexpr uint16_t kPort = 0x4E;
// UART 0's block with the record: publish (1), bridge 00:1F.0.
const std::vector<uint8_t> kBoard = {0x00, 0x04, 0x01, 0x00, 0x10, 0x06, 0x01, 0x00, 0x1F, 0x00, 0xFF};
constexpr sim::PciLocation kBridge = {0x00, 0x1F, 0x00};

std::vector<uint8_t> bytesOf(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto &part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// A resource list ends with the end tag (small item 0x0F, length 1: 0x79)
// and a checksum that makes all its bytes sum to zero.
std::vector<uint8_t> withEndTag(std::vector<uint8_t> list) {
  list.push_back(0x79);
  uint8_t sum = std::accumulate(list.begin(), list.end(), uint8_t{0});
  list.push_back(static_cast<uint8_t>(0x100 - sum));
  return list;
}

// I/O port descriptor (small item 0x08, length 7: 0x47), 16-bit decode,
// minimum = maximum = base, alignment 1, 8 ports; IRQ descriptor (small
// item 0x04, length 2: 0x22) with the IRQ's bit in a 16-bit mask.
std::vector<uint8_t> ioPort(uint16_t base, uint8_t length = 8) {
  uint8_t low = base & 0xFF, high = base >> 8;
  return {0x47, 0x01, low, high, low, high, 0x01, length};
}
std::vector<uint8_t> irq(uint8_t number) {
  uint16_t mask = static_cast<uint16_t>(1u << number);
  return {0x22, static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)};
}

sim::BootPlan planWith(std::optional<std::vector<uint8_t>> table, std::optional<sim::PciLocation> bridge) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.boardTable = table;
  plan.board.lpcBridge = bridge;
  // The calls of a test come after the boot; the boot script must still
  // take records.
  plan.readyToLock = sim::ReadyToLock::Never;
  return plan;
}

std::vector<sim::HandleObject *> children(sim::Platform &platform) {
  return platform.handlesWith(sim::kSioProtocolGuid);
}

sim::SioCalls sioOf(sim::Platform &platform, EFI_HANDLE child) {
  void *interface = nullptr;
  EXPECT_EQ(platform.handleProtocol(child, sim::kSioProtocolGuid, &interface), EFI_SUCCESS);
  return sim::SioCalls{static_cast<const sim::SioProtocol *>(interface)};
}

std::vector<uint8_t> pathOf(sim::Platform &platform, EFI_HANDLE handle) {
  void *path = nullptr;
  platform.handleProtocol(handle, gEfiDevicePathProtocolGuid, &path);
  return sim::devicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path)).value_or(std::vector<uint8_t>());
}

std::vector<uint8_t> listBytes(const uint8_t *list) {
  sim::AcpiResourceList parsed = sim::parseAcpiResources(list, 256);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return std::vector<uint8_t>(list, list + (parsed.ok ? parsed.size : 0));
}

// A boot of the board with the record and the bridge, with the child and
// its protocol found.
struct Booted : test::BootedConsumer {
  explicit Booted(sim::BootPlan plan = planWith(kBoard, kBridge)) : BootedConsumer(std::move(plan)) {
    std::vector<sim::HandleObject *> found = children(run.platform());
    if (found.size() == 1) {
      child = found[0];
      sio = sioOf(run.platform(), child);
    }
  }
  EFI_HANDLE child = nullptr;
  sim::SioCalls sio{nullptr};
};

TEST(StandardSioChild, DevicePathIsTheBridgesWithAPnp0501NodeOfTheSsdtUid) {
  Booted b;
  ASSERT_EQ(b.run.status, EFI_SUCCESS);
  ASSERT_NE(b.child, nullptr) << "one child expected, found " << children(b.run.platform()).size();
  // ACPI node (type 2, subtype 1, length 12) PNP0A03 UID 0, PCI node (type
  // 1, subtype 1, length 6) function 0 device 0x1F, ACPI node PNP0501
  // (EISA ID 0x050141D0) UID 0x11, end of the entire path (7F FF 04 00).
  const std::vector<uint8_t> expected = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,
                                         0x01, 0x01, 0x06, 0x00, 0x00, 0x1F, 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41,
                                         0x01, 0x05, 0x11, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(pathOf(b.run.platform(), b.child), expected);
}

// The driver model: the bridge's PCI I/O is open BY_CHILD_CONTROLLER for
// the child, by the driver's image.
TEST(StandardSioChild, IsOpenedOnTheBridgeAsAChildController) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  std::vector<sim::OpenRecord> opens;
  for (const sim::OpenRecord &open : b.run.platform().protocols().opens()) {
    if (open.handle == b.run.platform().lpcBridge().handle && sim::sameGuid(open.guid, sim::kPciIoProtocolGuid)) {
      opens.push_back(open);
    }
  }
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].attributes, sim::kOpenByChildController);
  EXPECT_EQ(opens[0].controller, b.child);
  EXPECT_EQ(opens[0].agent, b.run.boot.driver().handle);
}

TEST(StandardSioChild, GetResourcesIsTheCurrentBaseAndIrqOfTheDeviceTable) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  const uint8_t *list = nullptr;
  ASSERT_EQ(b.sio.getResources(&list), EFI_SUCCESS);
  // The built-in row: base 0x03E8, IRQ 4.
  EXPECT_EQ(listBytes(list), withEndTag(bytesOf({ioPort(0x03E8), irq(4)})));
  EXPECT_EQ(withEndTag(bytesOf({ioPort(0x03E8), irq(4)})).back(), 0x2E);
  EXPECT_TRUE(b.trace().empty()) << "GetResources touched the chip";
  EXPECT_EQ(b.sio.sio->getResources(b.sio.self(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.sio->possibleResources(b.sio.self(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.setResources(nullptr), EFI_INVALID_PARAMETER);
}

// Every base the setup page offers with IRQ 3 or 4, each a dependent
// function (start 0x30, small item 0x06 length 0), their end (0x38), the
// end tag.
TEST(StandardSioChild, PossibleResourcesListTheSetupPagesCombinations) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  std::vector<uint8_t> expected;
  for (uint16_t base : {0x03F8, 0x02F8, 0x03E8, 0x02E8}) {
    for (uint8_t number : {3, 4}) {
      expected = bytesOf({expected, {0x30}, ioPort(base), irq(number)});
    }
  }
  expected.push_back(0x38);
  expected = withEndTag(expected);
  const uint8_t *list = nullptr;
  ASSERT_EQ(b.sio.possibleResources(&list), EFI_SUCCESS);
  EXPECT_EQ(listBytes(list), expected);
  sim::AcpiResourceList parsed = sim::parseAcpiResources(list, 256);
  EXPECT_TRUE(parsed.dependent);
  EXPECT_EQ(parsed.sets.size(), 8u);
  EXPECT_TRUE(parsed.checksumOk);
}

TEST(StandardSioChild, SetResourcesProgramsAndRecordsAsTheSerialProtocolAndKeepsTheTableTrue) {
  std::vector<uint8_t> request = withEndTag(bytesOf({ioPort(0x02F8), irq(3)}));
  sim::BootPlan plan = planWith(kBoard, kBridge);
  EFI_STATUS status = EFI_NOT_STARTED;
  Trace trace, script;
  // Called before the platform locks SMM, so that the boot script takes
  // the records and the S3 resume at the end of the boot replays them.
  plan.readyToLock = sim::ReadyToLock::AfterDispatch;
  plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    std::vector<sim::HandleObject *> found = children(platform);
    ASSERT_EQ(found.size(), 1u);
    size_t before = scriptWrites(platform).size();
    platform.bus().clearTrace();
    status = sioOf(platform, found[0]).setResources(request.data());
    trace = test::configTrace(platform);
    Trace all = scriptWrites(platform);
    script = Trace(all.begin() + static_cast<long>(before), all.end());
  };
  BootRun run(plan);
  EXPECT_EQ(status, EFI_SUCCESS);
  Trace expected = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0x60, 0x02) +
                   writeRegister(kPort, 0x61, 0xF8) + writeRegister(kPort, 0x70, 0x03) + exitKey(kPort);
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(script, expected);
  ASSERT_TRUE(run.boot.s3().has_value());
  EXPECT_TRUE(run.boot.s3()->match) << testing::PrintToString(run.boot.s3()->differences);
  EXPECT_EQ(run.boot.s3()->afterResume.ldn.at(0)[0x60], 0x02);
  EXPECT_EQ(run.boot.s3()->afterResume.ldn.at(0)[0x61], 0xF8);
  EXPECT_EQ(run.boot.s3()->afterResume.ldn.at(0)[0x70], 0x03);
  // The device table follows the chip: the current resources, and the
  // SSDT's device buffer (the first record: mode 1, base big-endian, LDN 0).
  std::vector<sim::HandleObject *> found = children(run.platform());
  ASSERT_EQ(found.size(), 1u);
  const uint8_t *list = nullptr;
  ASSERT_EQ(sioOf(run.platform(), found[0]).getResources(&list), EFI_SUCCESS);
  EXPECT_EQ(listBytes(list), withEndTag(bytesOf({ioPort(0x02F8), irq(3)})));
  EXPECT_FALSE(run.platform().chip()->inConfigMode());
}

struct RefusedCase {
  const char *name;
  std::vector<uint8_t> list;
};

class SetResourcesRefuses : public testing::TestWithParam<RefusedCase> {};

// Nothing outside the possible combinations reaches the chip or the boot
// script.
TEST_P(SetResourcesRefuses, WithoutTouchingTheChip) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  EXPECT_EQ(b.sio.setResources(GetParam().list.data()), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(b.trace().empty());
  EXPECT_TRUE(b.scriptAdded().empty());
  const uint8_t *list = nullptr;
  ASSERT_EQ(b.sio.getResources(&list), EFI_SUCCESS);
  EXPECT_EQ(listBytes(list), withEndTag(bytesOf({ioPort(0x03E8), irq(4)})));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetResourcesRefuses,
    testing::Values(RefusedCase{"IrqNotOffered", withEndTag(bytesOf({ioPort(0x02F8), irq(5)}))},
                    RefusedCase{"BaseNotOffered", withEndTag(bytesOf({ioPort(0x0300), irq(3)}))},
                    RefusedCase{"FourPorts", withEndTag(bytesOf({ioPort(0x02F8, 4), irq(3)}))},
                    RefusedCase{"NoIrq", withEndTag(ioPort(0x02F8))},
                    RefusedCase{"TwoIrqs", withEndTag(bytesOf({ioPort(0x02F8), {0x22, 0x18, 0x00}}))},
                    RefusedCase{"NoEndTag", bytesOf({ioPort(0x02F8), irq(3), {0x00, 0x00}})},
                    RefusedCase{"BaseRange",
                                withEndTag(bytesOf({{0x47, 0x01, 0xF8, 0x02, 0xF8, 0x03, 0x01, 0x08}, irq(3)}))}),
    [](const auto &info) { return std::string(info.param.name); });

// A register of the UART's logical device is reached through its own
// selection whatever the chip had selected before; a read is not recorded,
// a write is, as the serial protocol's setters are.
TEST(StandardSioChild, RegisterAccessSelectsTheUartsLogicalDevice) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  sim::ChipF81216A &chip = *b.run.platform().chip();
  chip.reg(0, 0x07) = 0x08;  // the watchdog selected
  chip.reg(0, 0xF0) = 0x0C;
  chip.reg(8, 0xF0) = 0x5A;
  uint8_t value = 0;
  ASSERT_EQ(b.sio.registerAccess(false, 0xF0, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0x0C);
  Trace read = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + Trace{Out(kPort, 0xF0), In(kPort + 1, 0x0C)} +
               exitKey(kPort);
  EXPECT_EQ(b.trace(), read);
  EXPECT_TRUE(b.scriptAdded().empty());

  b.run.platform().bus().clearTrace();
  chip.reg(0, 0x07) = 0x08;
  value = 0x1C;
  ASSERT_EQ(b.sio.registerAccess(true, 0xF0, &value), EFI_SUCCESS);
  Trace write = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0xF0, 0x1C) + exitKey(kPort);
  EXPECT_EQ(b.trace(), write);
  EXPECT_EQ(b.scriptAdded(), write);
  EXPECT_EQ(chip.reg(0, 0xF0), 0x1C);
  EXPECT_EQ(chip.reg(8, 0xF0), 0x5A) << "the write reached another logical device";

  // A global register below 0x30 is the chip's: the chip ID.
  ASSERT_EQ(b.sio.registerAccess(false, 0x20, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0x02);
}

// Writing the selection register would leave the UART's logical device:
// refused before any access; so is an access without a value.
TEST(StandardSioChild, RegisterAccessOutsideTheDeviceIsRefused) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  uint8_t value = 0x08;
  EXPECT_EQ(b.sio.registerAccess(true, 0x07, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.registerAccess(false, 0xF0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.registerAccess(true, 0xF0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(b.trace().empty());
  EXPECT_TRUE(b.scriptAdded().empty());
}

// 0xAA written to the index port is the exit key: as a register it would
// end configuration mode in the middle of the access, the chip would miss
// the writes after it and the device table would not. Refused before any
// access, read or write, alone or in a table.
TEST(StandardSioChild, ExitKeyIsNoRegister) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  uint8_t value = 0x02;
  EXPECT_EQ(b.sio.registerAccess(false, 0xAA, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.registerAccess(true, 0xAA, &value), EFI_INVALID_PARAMETER);
  const sim::SioRegisterModify table[] = {{0xAA, 0x00, 0x00}, {0x60, 0x00, 0x02}};
  EXPECT_EQ(b.sio.modify(table, 2), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(b.trace().empty());
  EXPECT_TRUE(b.scriptAdded().empty());
  const uint8_t *list = nullptr;
  ASSERT_EQ(b.sio.getResources(&list), EFI_SUCCESS);
  EXPECT_EQ(listBytes(list), withEndTag(bytesOf({ioPort(0x03E8), irq(4)})));
  EXPECT_EQ(b.run.platform().chip()->reg(0, 0x60), 0x03);
}

// Each entry: register = (register AND AndMask) OR OrMask; an AND mask of 0
// keeps no bit, so the register is written without being read.
TEST(StandardSioChild, ModifyRunsTheTableInOneBracketAndRecordsTheWrites) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  sim::ChipF81216A &chip = *b.run.platform().chip();
  chip.reg(0, 0xF0) = 0x0C;
  const sim::SioRegisterModify table[] = {{0xF0, 0xEF, 0x10}, {0x30, 0x00, 0x01}};
  ASSERT_EQ(b.sio.modify(table, 2), EFI_SUCCESS);
  Trace expected = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + Trace{Out(kPort, 0xF0), In(kPort + 1, 0x0C)} +
                   writeRegister(kPort, 0xF0, 0x1C) + writeRegister(kPort, 0x30, 0x01) + exitKey(kPort);
  EXPECT_EQ(b.trace(), expected);
  Trace recorded = enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) + writeRegister(kPort, 0xF0, 0x1C) +
                   writeRegister(kPort, 0x30, 0x01) + exitKey(kPort);
  EXPECT_EQ(b.scriptAdded(), recorded);
  EXPECT_EQ(chip.reg(0, 0xF0), 0x1C);
  EXPECT_FALSE(chip.inConfigMode());
}

TEST(StandardSioChild, ModifyRefusesAnUnboundedOrEscapingTable) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  const sim::SioRegisterModify escaping[] = {{0xF0, 0xFF, 0x00}, {0x07, 0x00, 0x08}, {0x30, 0x00, 0x00}};
  EXPECT_EQ(b.sio.modify(escaping, 3), EFI_INVALID_PARAMETER);
  std::vector<sim::SioRegisterModify> long_(65, sim::SioRegisterModify{0xF0, 0xFF, 0x00});
  EXPECT_EQ(b.sio.modify(long_.data(), long_.size()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.modify(long_.data(), 64), EFI_SUCCESS) << "64 entries are within the bound";
  b.run.platform().bus().clearTrace();
  EXPECT_EQ(b.sio.modify(nullptr, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.sio.modify(escaping, 0), EFI_SUCCESS);
  EXPECT_TRUE(b.trace().empty());
}

// The emulated standard serial driver binds, takes the base from the
// current resources and drives the 16550 there.
TEST(StandardSerialStack, WritesThroughTheUartAtTheChildsBase) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  sim::Platform &platform = b.run.platform();
  platform.connectStandardSerial();
  const sim::StandardSerialDriver::Port *port = platform.serialDriver().portOn(b.child);
  ASSERT_NE(port, nullptr) << (platform.serialDriver().refusals().empty() ? std::string("no refusal")
                                                                          : platform.serialDriver().refusals()[0].why);
  EXPECT_EQ(port->base, 0x03E8);
  EXPECT_EQ(platform.serialDriver().write(b.child, "Hello, COM"), EFI_SUCCESS);
  EXPECT_EQ(platform.hardware().uarts()->output().at(0x03E8), "Hello, COM");
  EXPECT_EQ(platform.hardware().uarts()->divisor(0), 1);
  // The serial I/O handle's path is the child's with a UART node (type 3,
  // subtype 14, length 19: reserved, 115200, 8 data bits, no parity, one
  // stop bit) before the end.
  std::vector<uint8_t> path = pathOf(platform, b.child);
  path.insert(path.end() - 4, {0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x08, 0x01, 0x01});
  EXPECT_EQ(pathOf(platform, port->handle), path);
  EXPECT_TRUE(platform.faults().empty());
}

TEST(StandardSerialStack, FollowsSetResourcesToTheNewBase) {
  Booted b;
  ASSERT_NE(b.child, nullptr);
  std::vector<uint8_t> request = withEndTag(bytesOf({ioPort(0x02F8), irq(3)}));
  ASSERT_EQ(b.sio.setResources(request.data()), EFI_SUCCESS);
  sim::Platform &platform = b.run.platform();
  platform.connectStandardSerial();
  ASSERT_EQ(platform.serialDriver().write(b.child, "moved"), EFI_SUCCESS);
  EXPECT_EQ(platform.hardware().uarts()->output().count(0x03E8), 0u);
  EXPECT_EQ(platform.hardware().uarts()->output().at(0x02F8), "moved");
}

// Unload of the setup image takes the children back: the bridge is closed
// for them and nothing of the driver is left. The serial driver bound to a
// child is stopped first, as the firmware disconnects it; one that will
// not stop keeps the child, and the unload fails whole.
class UnloadWithSerialDriver : public testing::TestWithParam<int> {};

TEST_P(UnloadWithSerialDriver, RemovesTheChildrenItMade) {
  BootRun run(test::setupPlan(planWith(kBoard, kBridge)));
  sim::Platform &platform = run.platform();
  ASSERT_EQ(children(platform).size(), 1u);
  if (GetParam() != 0) {
    platform.connectStandardSerial();
    ASSERT_EQ(platform.serialDriver().ports().size(), 1u);
  }
  EXPECT_EQ(platform.requestUnload(run.boot.driver()), EFI_SUCCESS);
  EXPECT_TRUE(children(platform).empty());
  EXPECT_TRUE(platform.handlesWith(sim::kSerialIoProtocolGuid).empty());
  EXPECT_TRUE(platform.protocols().opens().empty());
  EXPECT_TRUE(platform.faults().empty()) << platform.faults().front().what;
}

INSTANTIATE_TEST_SUITE_P(Table, UnloadWithSerialDriver, testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "SerialDriverBound" : "NoSerialDriver"; });

TEST(StandardSioChild, UnloadFailsWholeWhileADriverWillNotLetGo) {
  BootRun run(test::setupPlan(planWith(kBoard, kBridge)));
  sim::Platform &platform = run.platform();
  platform.connectStandardSerial();
  ASSERT_EQ(platform.serialDriver().ports().size(), 1u);
  platform.serialDriver().setRefuseStop(true);
  EXPECT_TRUE(EFI_ERROR(platform.requestUnload(run.boot.driver())));
  ASSERT_EQ(children(platform).size(), 1u);
  EXPECT_EQ(pathOf(platform, children(platform)[0]).size(), 34u) << "the child lost its path";
  size_t bridgeOpens = 0;
  for (const sim::OpenRecord &open : platform.protocols().opens()) {
    bridgeOpens += open.handle == platform.lpcBridge().handle && open.controller == children(platform)[0];
  }
  EXPECT_EQ(bridgeOpens, 1u) << "the bridge is open for the child again";
  EXPECT_EQ(platform.serialDriver().write(children(platform)[0], "still here"), EFI_SUCCESS);
  EXPECT_EQ(platform.hardware().uarts()->output().at(0x03E8), "still here");
}

// The child is made when the bridge's PCI handle arrives, also after
// initialization, as when the PCI bus is enumerated later.
TEST(StandardSioChild, IsMadeWhenTheBridgeArrivesLater) {
  sim::BootPlan plan = planWith(kBoard, std::nullopt);
  sim::PciLpcBridge bridge;
  plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    EXPECT_TRUE(children(platform).empty());
    bridge.reset(kBridge);
    platform.installPlatformProtocol(gEfiDevicePathProtocolGuid, bridge.devicePath(), &bridge.handle);
    platform.installPlatformProtocol(sim::kPciIoProtocolGuid, bridge.protocol(), &bridge.handle);
  };
  BootRun run(plan);
  ASSERT_EQ(children(run.platform()).size(), 1u);
  EXPECT_EQ(pathOf(run.platform(), children(run.platform())[0]).size(), 34u);
}

struct NoChildCase {
  const char *name;
  std::vector<uint8_t> table;
  std::optional<sim::PciLocation> bridge;
};

class NoChild : public testing::TestWithParam<NoChildCase> {};

TEST_P(NoChild, IsMade) {
  BootRun run(planWith(GetParam().table, GetParam().bridge));
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_TRUE(children(run.platform()).empty());
  EXPECT_TRUE(run.platform().protocols().opens().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoChild,
    testing::Values(
        NoChildCase{"FlagZero", {0x00, 0x04, 0x01, 0x00, 0x10, 0x06, 0x00, 0x00, 0x1F, 0x00, 0xFF}, kBridge},
        NoChildCase{"FlagTwo", {0x00, 0x04, 0x01, 0x00, 0x10, 0x06, 0x02, 0x00, 0x1F, 0x00, 0xFF}, kBridge},
        NoChildCase{"OtherBridge", kBoard, sim::PciLocation{0x00, 0x1F, 0x03}},
        NoChildCase{"OtherBus", kBoard, sim::PciLocation{0x01, 0x1F, 0x00}},
        NoChildCase{"NoBridgeHandle", kBoard, std::nullopt},
        // A record cut short by the table's end, and one in the block of a
        // UART the device table does not enable.
        NoChildCase{"RecordTooShort", {0x00, 0x04, 0x01, 0x00, 0x10, 0x05, 0x01, 0x00, 0x1F}, kBridge},
        NoChildCase{"DisabledUart", {0x00, 0x04, 0x01, 0x01, 0x10, 0x06, 0x01, 0x00, 0x1F, 0x00, 0xFF}, kBridge},
        // A record of three bytes names no bridge: the bytes after it are
        // the next device record's, here 00:04.1, where a bridge is.
        NoChildCase{"RecordShorterThanItsKind",
                    {0x00, 0x04, 0x01, 0x00, 0x10, 0x03, 0x01, 0x00, 0x04, 0x01, 0x01, 0xFF},
                    sim::PciLocation{0x00, 0x04, 0x01}}),
    [](const auto &info) { return std::string(info.param.name); });

// Row 1 of the built-in table is UART instance 0 as well; enabled, it is
// not a second child with the same path.
TEST(StandardSioChild, OneChildPerUartInstance) {
  sim::BootPlan plan = planWith(kBoard, kBridge);
  plan.imagePath = MARLOWBECK_HOST_DEVICE_OVERRIDES_IMAGE;
  plan.imageName = "MarlowbeckDxeDeviceOverrides";
  plan.board.extraPointerPcds[0x7E570002] = {1, 1, 0, 0xFF};
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(children(run.platform()).size(), 1u);
}

// The child's UID is 0x11 plus its UART instance: row 0 standing for UART
// instance 2, with the record in that instance's block, gives UID 0x13.
TEST(StandardSioChild, UidFollowsTheUartInstance) {
  sim::BootPlan plan =
      planWith(std::vector<uint8_t>{0x00, 0x04, 0x01, 0x02, 0x10, 0x06, 0x01, 0x00, 0x1F, 0x00, 0xFF}, kBridge);
  plan.imagePath = MARLOWBECK_HOST_DEVICE_OVERRIDES_IMAGE;
  plan.imageName = "MarlowbeckDxeDeviceOverrides";
  plan.board.extraPointerPcds[0x7E570003] = {0, 2, 0xFF};
  BootRun run(plan);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  std::vector<sim::HandleObject *> made = children(run.platform());
  ASSERT_EQ(made.size(), 1u);
  std::vector<uint8_t> path = pathOf(run.platform(), made[0]);
  // The path ends with ACPI node PNP0501 (EISA ID 0x050141D0) and its UID,
  // then the end node.
  const std::vector<uint8_t> tail = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x01, 0x05,
                                     0x13, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(std::vector<uint8_t>(path.end() - tail.size(), path.end()), tail);
}

}  // namespace

using test::PrintTo;

// Boards of every record kind the other consumers read; the record is put
// at the end of UART 0's block, where their walks step over it.
struct BoardCase {
  const char *name;
  std::vector<uint8_t> block;  // UART 0's records after its device record
  std::vector<uint8_t> rest;   // the table after the block
};

std::vector<uint8_t> boardOf(const BoardCase &board, bool record) {
  std::vector<uint8_t> table = bytesOf({{0x00, 0x04, 0x01, 0x00}, board.block});
  if (record) {
    table.insert(table.end(), {0x10, 0x06, 0x01, 0x00, 0x1F, 0x00});
  }
  return bytesOf({table, board.rest});
}

struct Reported {
  nlohmann::json report;
  Trace trace;   // the configuration ports'
  Trace script;  // the boot script's writes
};

Reported reportOf(const std::vector<uint8_t> &table, std::optional<sim::PciLocation> bridge) {
  sim::BootPlan plan = planWith(table, bridge);
  plan.readyToLock = sim::ReadyToLock::AfterDispatch;  // the boot script is saved and replayed
  BootRun run(plan);
  return {test::withoutAddresses(sim::reportJson(run.boot)), test::configTrace(run.platform()),
          scriptWrites(run.platform())};
}

// How a child's making reads the chip's decoded base and IRQ of logical
// device 0 (not recorded), the selection it found put back, and how it
// programs them (recorded).
Trace readsResources(uint8_t selected, uint16_t base, uint8_t irqNumber) {
  return enterKeys(kPort) + Trace{Out(kPort, 0x07), In(kPort + 1, selected)} + writeRegister(kPort, 0x07, 0x00) +
         Trace{Out(kPort, 0x60), In(kPort + 1, static_cast<uint8_t>(base >> 8)),
               Out(kPort, 0x61), In(kPort + 1, static_cast<uint8_t>(base)),
               Out(kPort, 0x70), In(kPort + 1, irqNumber)} +
         writeRegister(kPort, 0x07, selected) + exitKey(kPort);
}
Trace writesResources(uint16_t base, uint8_t irqNumber) {
  return enterKeys(kPort) + writeRegister(kPort, 0x07, 0x00) +
         writeRegister(kPort, 0x60, static_cast<uint8_t>(base >> 8)) +
         writeRegister(kPort, 0x61, static_cast<uint8_t>(base)) + writeRegister(kPort, 0x70, irqNumber) +
         exitKey(kPort);
}

class RecordBesideOthers : public testing::TestWithParam<BoardCase> {};

// Without the bridge's handle the driver only waits for one: one more open
// event (the PCI I/O notification) and nothing else differs, neither port
// trace nor boot script, protocols, SSDT or any other part of the report.
TEST_P(RecordBesideOthers, WithoutTheBridgeOnlyWaitsForIt) {
  nlohmann::json with = reportOf(boardOf(GetParam(), true), std::nullopt).report;
  nlohmann::json without = reportOf(boardOf(GetParam(), false), std::nullopt).report;
  nlohmann::json withEvents = with["events"];
  nlohmann::json withoutEvents = without["events"];
  // The tables themselves differ by the record, and the report shows them.
  for (const char *key : {"events", "board_table_hex", "board_table_pcd"}) {
    with.erase(key);
    without.erase(key);
  }
  EXPECT_TRUE(with == without) << "the reports differ beyond the events";
  ASSERT_EQ(withEvents.size(), withoutEvents.size() + 1);
  for (const auto &event : withoutEvents) {
    auto found = std::find(withEvents.begin(), withEvents.end(), event);
    ASSERT_NE(found, withEvents.end()) << event.dump();
    withEvents.erase(found);
  }
  EXPECT_EQ(withEvents[0],
            nlohmann::json({{"group", ""}, {"notifications", 1}, {"owner", "MarlowbeckDxe"}, {"tpl", 8}}));
}

// With it, only the child's protocols and its part of the report are added,
// and the chip is brought to the child's resources: the built-in row's
// base 0x03E8 and IRQ 4, where the register-init table left IRQ 3. The
// chip accesses of the others, their boot-script records and the SSDT's
// bytes do not change.
TEST_P(RecordBesideOthers, WithTheBridgeAddsOnlyTheChild) {
  Reported with = reportOf(boardOf(GetParam(), true), kBridge);
  Reported without = reportOf(boardOf(GetParam(), false), kBridge);
  EXPECT_TRUE(with.report["s3_resume"]["match"].get<bool>());
  for (const char *key : {"published_tables_hex", "lgdn_hex", "setup_variable_hex", "platform_faults", "uart_output"}) {
    EXPECT_EQ(with.report[key], without.report[key]) << key;
  }
  // The reading finds the selection the boot without the record ends with.
  uint8_t selected = without.report["chip_registers"]["global"][0x07].get<uint8_t>();
  EXPECT_EQ(with.trace, without.trace + readsResources(selected, 0x03E8, 3) + writesResources(0x03E8, 4));
  EXPECT_EQ(with.script, without.script + writesResources(0x03E8, 4));
  // Logical device 0 is the last one selected, its IRQ is 4.
  nlohmann::json chip = without.report["chip_registers"];
  chip["global"][0x07] = 0x00;
  chip["ldn"]["0"][0x70] = 4;
  EXPECT_EQ(with.report["chip_registers"], chip);
  EXPECT_TRUE(without.report["standard_sio_children"].empty());
  ASSERT_EQ(with.report["standard_sio_children"].size(), 1u);
  nlohmann::json added = nlohmann::json::array();
  for (const auto &guid : with.report["protocols"]) {
    if (std::find(without.report["protocols"].begin(), without.report["protocols"].end(), guid) ==
        without.report["protocols"].end()) {
      added.push_back(guid);
    }
  }
  EXPECT_EQ(added,
            nlohmann::json::array({"09576E91-6D3F-11D2-8E39-00A0C969723B", "215FDD18-BD50-4FEB-890B-58CA0B4739E9"}));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, RecordBesideOthers,
    testing::Values(BoardCase{"Alone", {}, {0xFF}}, BoardCase{"Rs485", {0x02, 0x04, 0x01, 0x01}, {0xFF}},
                    BoardCase{"ComModeAndDosName",
                              {0x02, 0x04, 0x01, 0x00, 0x03, 0x0D, 0x01, 'C', 'O', 'M', '1', 0, 0, 0, 0, 0, 0},
                              {0xFF}},
                    BoardCase{"HiddenName", {0x03, 0x0D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF}},
                    // A COM-mode record after the new one and a second block.
                    BoardCase{"ComModeAfterIt", {}, {0x02, 0x04, 0x01, 0x01, 0x00, 0x04, 0x01, 0x01, 0xFF}},
                    BoardCase{"NoEndRecord", {0x02, 0x04, 0x01, 0x01}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The chip follows the child's resources ---------------------------------------

// The setup variable's vendor GUID.
constexpr EFI_GUID kSetupVariableGuid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};

// The setup variable the setup image creates over the board, with record 0
// (UART 0) set to a base and IRQ of the setup page's choices.
std::vector<uint8_t> setupVariableWith(uint16_t base, uint8_t irqNumber) {
  BootRun first(test::setupPlan(planWith(kBoard, std::nullopt)));
  const sim::Variable *created = first.nv.get(u"MarlowbeckSetup00", kSetupVariableGuid);
  EXPECT_NE(created, nullptr);
  std::vector<uint8_t> data = created ? created->data : std::vector<uint8_t>(67);
  // Record 0: base address at bytes 6 and 7, little-endian; IRQ at byte 10.
  data.at(6) = static_cast<uint8_t>(base);
  data.at(7) = static_cast<uint8_t>(base >> 8);
  data.at(10) = irqNumber;
  return data;
}

struct AgreementCase {
  const char *name;
  uint16_t base;  // chosen in the setup variable
  uint8_t irq;
  bool programmed;  // the chip (0x03E8, IRQ 3 from the register-init table) differs
};

class ChipFollowsTheChild : public testing::TestWithParam<AgreementCase> {};

// The setup image boots with the variable, on the board with the record
// and on the same board without it. With it, the chip decodes the child's
// current resources (read from the emulated chip's register file and from
// the child's list with the emulator's own reader), the boot script replays
// them, and the standard serial driver's output comes out at the child's
// base. When the chip already agrees nothing is written: the boot script
// and the register file are those of the boot without the record.
TEST_P(ChipFollowsTheChild, WhenTheChildIsMade) {
  const AgreementCase &c = GetParam();
  std::vector<uint8_t> variable = setupVariableWith(c.base, c.irq);
  auto boot = [&](bool record) {
    sim::BootPlan plan =
        test::setupPlan(planWith(record ? kBoard : std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0xFF}, kBridge));
    plan.readyToLock = sim::ReadyToLock::AfterDispatch;
    plan.beforeEntry = [variable](sim::Platform &platform, sim::ImageRecord &) {
      platform.nv().set(u"MarlowbeckSetup00", kSetupVariableGuid, 7, variable);
    };
    return std::make_unique<BootRun>(plan);
  };
  std::unique_ptr<BootRun> with = boot(true);
  std::unique_ptr<BootRun> without = boot(false);
  ASSERT_EQ(with->status, EFI_SUCCESS);
  std::vector<sim::HandleObject *> found = children(with->platform());
  ASSERT_EQ(found.size(), 1u);
  const uint8_t *list = nullptr;
  ASSERT_EQ(sioOf(with->platform(), found[0]).getResources(&list), EFI_SUCCESS);
  sim::AcpiResourceList current = sim::parseAcpiResources(list, 256);
  ASSERT_TRUE(current.ok) << current.error;
  ASSERT_EQ(current.sets.size(), 1u);
  ASSERT_EQ(current.sets[0].ports.size(), 1u);
  ASSERT_EQ(current.sets[0].irqs.size(), 1u);
  uint16_t base = current.sets[0].ports[0].minimum;
  uint8_t irqNumber = current.sets[0].irqs[0];
  EXPECT_EQ(base, c.base);
  EXPECT_EQ(irqNumber, c.irq);

  const std::array<uint8_t, 256> &ldn0 = with->platform().chip()->registers().ldn.at(0);
  EXPECT_EQ(ldn0[0x60] * 256 + ldn0[0x61], base);
  EXPECT_EQ(ldn0[0x70], irqNumber);
  ASSERT_TRUE(with->boot.s3().has_value());
  EXPECT_TRUE(with->boot.s3()->match) << testing::PrintToString(with->boot.s3()->differences);
  const std::array<uint8_t, 256> &resumed = with->boot.s3()->afterResume.ldn.at(0);
  EXPECT_EQ(resumed[0x60] * 256 + resumed[0x61], base);
  EXPECT_EQ(resumed[0x70], irqNumber);

  Trace added = readsResources(without->platform().chip()->registers().global[0x07], 0x03E8, 3) +
                (c.programmed ? writesResources(base, irqNumber) : Trace{});
  EXPECT_EQ(test::configTrace(with->platform()), test::configTrace(without->platform()) + added);
  EXPECT_EQ(scriptWrites(with->platform()),
            scriptWrites(without->platform()) + (c.programmed ? writesResources(base, irqNumber) : Trace{}));
  if (!c.programmed) {
    EXPECT_EQ(
        test::registerFileDifferences(without->platform().chip()->registers(), with->platform().chip()->registers()),
        std::vector<std::string>{});
  }

  sim::Platform &platform = with->platform();
  platform.connectStandardSerial();
  ASSERT_EQ(platform.serialDriver().write(found[0], "out"), EFI_SUCCESS);
  EXPECT_EQ(platform.hardware().uarts()->output().count(base), 1u);
  if (platform.hardware().uarts()->output().count(base) == 1) {
    EXPECT_EQ(platform.hardware().uarts()->output().at(base), "out");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ChipFollowsTheChild,
                         // The default variable holds the built-in row's 0x03E8 and IRQ 4;
                         // IRQ 3 as well makes it agree with the register-init table.
                         testing::Values(AgreementCase{"Base2F8", 0x02F8, 4, true},
                                         AgreementCase{"DefaultVariableIrqDiffers", 0x03E8, 4, true},
                                         AgreementCase{"AlreadyAgrees", 0x03E8, 3, false}),
                         [](const auto &info) { return std::string(info.param.name); });
