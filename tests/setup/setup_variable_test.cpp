// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup variable over emulated setup boots: created with the form's
// defaults and the board's COM types on the first boot, found and applied
// on later ones, and its records' effect on the device table seen through
// the port trace and the installed protocols. Expected bytes are spelled
// out from the variable's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/sio.h"
#include "devices/sio_protocols.h"
#include "setup/setup_private.h"
#include "sim/firmware/nv_store.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/images/host_image.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;
using test::Out;
using test::Trace;

constexpr EFI_GUID kSetupGuid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
constexpr char16_t kSetupName[] = u"MarlowbeckSetup00";
constexpr uint16_t kPort = 0x4E;

// A board block for UART 0 with one selectable COM-mode record.
std::vector<uint8_t> uart0Board(uint8_t comDefault) {
  return {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, comDefault, 0xFF};
}

// The variable as the first boot leaves it: the form's defaults, record 0
// standing for UART 0 (row 0, the only row in mode 1), three rows given a
// record, and ComType[0] from the board.
std::vector<uint8_t> createdVariable(uint8_t comType0) {
  return {
      0,        0, 0, 0x01, 0x00, 1, 0xE8, 0x03, 0,    0, 4, 0,  // Records[0]: UART 0, Enable, 0x3E8, IRQ 4
      0,        0, 0, 0x00, 0x00, 0, 0xF8, 0x02, 0,    0, 3, 0,  // Records[1]: Disable, 0x2F8, IRQ 3
      0,        0, 0, 0x00, 0x00, 0, 0xE8, 0x03, 0,    0, 4, 0,  // Records[2]: Disable, 0x3E8, IRQ 4
      0,        0, 0, 0x00, 0x00, 0, 0xE8, 0x02, 0,    0, 3, 0,  // Records[3]: Disable, 0x2E8, IRQ 3
      0,        0, 0, 0x00, 0x00, 0, 0x00, 0x00, 0x26, 0, 0, 0,  // Records[4]: watchdog off, count 38, seconds
      3,                                                         // DeviceCount
      comType0, 0, 0, 0,    0,    0,                             // ComType
  };
}

// One record at record index Index of a stored variable.
void putRecord(std::vector<uint8_t> &v, size_t index, uint8_t type, uint8_t instance, uint8_t mode, uint16_t base,
               uint8_t irq) {
  uint8_t *r = v.data() + 12 * index;
  r[3] = type;
  r[4] = instance;
  r[5] = mode;
  r[6] = base & 0xFF;
  r[7] = base >> 8;
  r[10] = irq;
}

// The created variable with record 0's base changed.
std::vector<uint8_t> withRecordBase(uint16_t base) {
  std::vector<uint8_t> v = createdVariable(0);
  v[6] = base & 0xFF;
  v[7] = base >> 8;
  return v;
}

struct SetupBoot {
  std::optional<std::vector<uint8_t>> stored;  // the variable before the boot, none when absent
  std::vector<uint8_t> board = uart0Board(1);
};

// Boots the setup image; the writes of the setup variable during the
// entry point are counted.
struct SetupRun {
  explicit SetupRun(const SetupBoot &setup) : run(plan(setup, &writesBefore, &writesAfter)) {}
  static sim::BootPlan plan(const SetupBoot &setup, unsigned *before, unsigned *after) {
    sim::BootPlan plan = test::setupPlan();
    plan.board.boardTable = setup.board;
    std::optional<std::vector<uint8_t>> stored = setup.stored;
    plan.beforeEntry = [stored, before](sim::Platform &platform, sim::ImageRecord &) {
      if (stored) {
        platform.nv().set(kSetupName, kSetupGuid, 7, *stored);
      }
      if (before != nullptr) {
        *before = platform.nv().writes();
      }
    };
    plan.afterEntry = [after](sim::Platform &platform, sim::ImageRecord &) {
      if (after != nullptr) {
        *after = platform.nv().writes();
      }
    };
    return plan;
  }
  const sim::Variable *variable() { return run.nv.get(kSetupName, kSetupGuid); }
  unsigned writes() const { return writesAfter - writesBefore; }
  unsigned writesBefore = 0;
  unsigned writesAfter = 0;
  BootRun run;
};

bool installed(sim::Platform &platform, const EFI_GUID &guid) {
  void *interface = nullptr;
  return platform.locateProtocol(guid, nullptr, &interface) == EFI_SUCCESS;
}

// Row 0's base, IRQ and state as the serial protocol recorded them at
// install time.
std::optional<SIO_RESOURCE_INFO> serialInfo(sim::Platform &platform) {
  void *interface = nullptr;
  if (platform.locateProtocol(gSioSerialDeviceProtocolGuid, nullptr, &interface) != EFI_SUCCESS) {
    return std::nullopt;
  }
  SIO_RESOURCE_INFO *info = nullptr;
  UINT32 instance = 0;
  static_cast<SIO_SERIAL_DEVICE_PROTOCOL *>(interface)->GetResourceInfo(&info, &instance);
  return *info;
}

// Whether the boot wrote 0x07 = Ldn followed by 0x30 = 0x00.
bool switchedOff(sim::Platform &platform, uint8_t ldn) {
  Trace trace = test::configTrace(platform);
  Trace off = test::writeRegister(kPort, 0x07, ldn) + test::writeRegister(kPort, 0x30, 0x00);
  return std::search(trace.begin(), trace.end(), off.begin(), off.end()) != trace.end();
}

size_t routingCalls(sim::Platform &platform, const std::string &call) {
  size_t count = 0;
  for (const sim::RoutingCall &c : platform.hiiRouting().calls()) {
    count += c.call == call;
  }
  return count;
}

// ---- Creation and finding ---------------------------------------------------------------

// The first boot writes the variable four times: zeros, the defaults
// (through RouteConfig), the records, and the board pass's COM types.
TEST(SetupVariable, FirstBootCreatesItWithDefaultsAndTheBoardComType) {
  SetupRun s({});
  ASSERT_EQ(s.run.status, EFI_SUCCESS);
  const sim::Variable *v = s.variable();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->attributes, 7u);
  EXPECT_EQ(v->data, createdVariable(1));
  EXPECT_EQ(s.writes(), 4u);
  EXPECT_EQ(routingCalls(s.run.platform(), "RouteConfig"), 1u);
  EXPECT_EQ(s.run.platform().chip()->reg(0, 0xF0) & 0x10, 0x10);
}

// A stored variable is found: nothing is written back, it is validated,
// and its ComType, not the board's default, governs register 0xF0.
TEST(SetupVariable, LaterBootFindsItAndTheStoredComTypeGoverns) {
  for (uint8_t stored : {0, 1}) {
    SetupRun s({createdVariable(stored), uart0Board(stored ? 0 : 1)});
    ASSERT_EQ(s.run.status, EFI_SUCCESS);
    ASSERT_NE(s.variable(), nullptr);
    EXPECT_EQ(s.variable()->data, createdVariable(stored));
    EXPECT_EQ(s.writes(), 0u) << "stored " << int(stored);
    EXPECT_EQ(routingCalls(s.run.platform(), "RouteConfig"), 0u);
    EXPECT_GE(routingCalls(s.run.platform(), "ExtractConfig"), 1u) << "validation reads the variable";
    EXPECT_EQ(s.run.platform().chip()->reg(0, 0xF0) & 0x10, stored ? 0x10 : 0x00) << "stored " << int(stored);
  }
}

// What a setup boot leaves in the pool is what the driver keeps for its
// life: the setup private context (signature "WSIO" first), the serial
// protocol's 4-byte resource record, the 8-byte frequency table and, in
// ACPI NVS, the lock-box message buffer (the 24-byte communication header
// and the largest request block, 56 bytes). The configuration header and
// every other buffer of the variable steps are freed, whether the variable
// was created or found.
TEST(SetupVariable, BootLeavesOnlyWhatTheDriverKeeps) {
  for (bool found : {false, true}) {
    SetupRun s({found ? std::optional<std::vector<uint8_t>>(createdVariable(1)) : std::nullopt});
    ASSERT_EQ(s.run.status, EFI_SUCCESS);
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> nvsSizes;
    bool context = false;
    for (const auto &[address, block] : s.run.platform().memory().live()) {
      if (block.owner != s.run.boot.driver().id || block.pages) {
        continue;
      }
      if (block.size >= 4 && std::memcmp(reinterpret_cast<const void *>(address), "WSIO", 4) == 0) {
        context = true;
      } else {
        (block.type == EfiACPIMemoryNVS ? nvsSizes : sizes).push_back(block.size);
      }
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_TRUE(context) << "found " << found;
    EXPECT_EQ(sizes, (std::vector<uint64_t>{4, 8})) << "found " << found;
    EXPECT_EQ(nvsSizes, (std::vector<uint64_t>{24 + 56})) << "found " << found;
  }
}

// A variable shorter than the layout is found, the rest reading as zero: a
// 61-byte one whose DeviceCount is 1 applies its one record and leaves
// ComType[0] 0 (RS232) although the board says RS485; it is not rewritten.
TEST(SetupVariable, ShortVariableIsAcceptedWithTheRestZero) {
  std::vector<uint8_t> shortOne(61, 0);
  putRecord(shortOne, 0, 0x01, 0, 1, 0x02F8, 3);
  shortOne[60] = 1;
  SetupRun s({shortOne, uart0Board(1)});
  ASSERT_EQ(s.run.status, EFI_SUCCESS);
  EXPECT_EQ(s.variable()->data, shortOne);
  EXPECT_EQ(s.writes(), 0u);
  EXPECT_EQ(s.run.platform().chip()->reg(0, 0xF0) & 0x10, 0x00);
  std::optional<SIO_RESOURCE_INFO> info = serialInfo(s.run.platform());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->BaseAddress, 0x02F8);
  EXPECT_EQ(info->Irq, 3);
}

// A longer variable does not fit: it is replaced by a new 67-byte one.
TEST(SetupVariable, LongVariableIsReplaced) {
  SetupRun s({std::vector<uint8_t>(100, 0x5A), uart0Board(1)});
  ASSERT_EQ(s.run.status, EFI_SUCCESS);
  ASSERT_NE(s.variable(), nullptr);
  EXPECT_EQ(s.variable()->data, createdVariable(1));
}

// Without the variable's configuration header the settings engine is not
// run at all (given none it would act on every storage of the system): a
// stored variable is used unvalidated, a missing one is not created by
// setup (the board pass still stores its COM types).
TEST(SetupVariable, NoHeaderRunsNoEngine) {
  // The header of this GUID, name and device path: 165 characters and the
  // terminator.
  auto failHeader = [](sim::Platform &platform, sim::ImageRecord &image) {
    int driver = image.id;
    platform.memory().faults().failIf = [driver](const sim::Allocation &a) {
      return a.owner == driver && !a.pages && a.size == 332;
    };
  };
  std::vector<uint8_t> stored = withRecordBase(0x02F8);
  for (bool present : {true, false}) {
    SetupBoot setup;
    if (present) {
      setup.stored = stored;
    }
    sim::BootPlan plan = SetupRun::plan(setup, nullptr, nullptr);
    std::function<void(sim::Platform &, sim::ImageRecord &)> store = plan.beforeEntry;
    plan.beforeEntry = [store, failHeader](sim::Platform &platform, sim::ImageRecord &image) {
      store(platform, image);
      failHeader(platform, image);
    };
    plan.afterEntry = nullptr;
    BootRun run(plan);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    EXPECT_TRUE(run.platform().hiiRouting().calls().empty()) << "present " << present;
    const sim::Variable *v = run.nv.get(kSetupName, kSetupGuid);
    ASSERT_NE(v, nullptr);
    std::optional<SIO_RESOURCE_INFO> info = serialInfo(run.platform());
    ASSERT_TRUE(info);
    if (present) {
      EXPECT_EQ(v->data, stored);
      EXPECT_EQ(info->BaseAddress, 0x02F8);
    } else {
      std::vector<uint8_t> comTypesOnly(67, 0);
      comTypesOnly[61] = 1;
      EXPECT_EQ(v->data, comTypesOnly);
      EXPECT_EQ(info->BaseAddress, 0x03E8);
    }
  }
}

// With settings that are the built-in ones the setup image programs the
// chip exactly as the default image does, and its S3 replay matches.
TEST(SetupVariable, DefaultSettingsProgramTheChipAsTheDefaultImage) {
  for (uint8_t board : {0, 1}) {
    sim::BootPlan plain = test::defaultPlan();
    plain.board.boardTable = uart0Board(board);
    BootRun reference(plain);
    ASSERT_EQ(reference.status, EFI_SUCCESS);
    for (bool present : {false, true}) {
      SetupBoot setup{std::nullopt, uart0Board(board)};
      if (present) {
        setup.stored = createdVariable(board);
      }
      SetupRun s(setup);
      ASSERT_EQ(s.run.status, EFI_SUCCESS);
      EXPECT_EQ(test::configTrace(s.run.platform()), test::configTrace(reference.platform()))
          << "board " << int(board) << " present " << present;
      ASSERT_TRUE(s.run.boot.s3().has_value());
      EXPECT_TRUE(s.run.boot.s3()->replayed) << s.run.boot.s3()->error;
      EXPECT_TRUE(s.run.boot.s3()->match) << testing::PrintToString(s.run.boot.s3()->differences);
    }
  }
}

// ---- Records applied to the device table ------------------------------------------------

struct ApplyCase {
  const char *name;
  std::vector<uint8_t> stored;
  bool serialOff;  // row 0 (logical device 0) switched off by the hook pass
  uint16_t base;   // row 0 as the serial protocol recorded it
  uint8_t irq;
  uint8_t state;
  bool watchdog;  // the watchdog protocol installed
};

std::vector<uint8_t> withRecord(size_t index, uint8_t type, uint8_t instance, uint8_t mode, uint16_t base, uint8_t irq,
                                uint8_t deviceCount = 3) {
  std::vector<uint8_t> v = createdVariable(0);
  putRecord(v, index, type, instance, mode, base, irq);
  v[60] = deviceCount;
  return v;
}

class SetupApply : public testing::TestWithParam<ApplyCase> {};

TEST_P(SetupApply, RecordsOverrideTheDeviceTable) {
  const ApplyCase &c = GetParam();
  SetupRun s({c.stored, uart0Board(0)});
  ASSERT_EQ(s.run.status, EFI_SUCCESS);
  sim::Platform &platform = s.run.platform();
  std::optional<SIO_RESOURCE_INFO> info = serialInfo(platform);
  ASSERT_TRUE(info) << "the serial protocol is installed whatever the record's mode";
  EXPECT_EQ(info->BaseAddress, c.base);
  EXPECT_EQ(info->Irq, c.irq);
  EXPECT_EQ(info->State, c.state);
  EXPECT_EQ(switchedOff(platform, 0x00), c.serialOff);
  EXPECT_EQ(installed(platform, gSioWatchdogProtocolGuid), c.watchdog);
  EXPECT_EQ(switchedOff(platform, 0x08), !c.watchdog);
  EXPECT_EQ(s.writes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupApply,
    testing::Values(
        ApplyCase{"AsCreated", createdVariable(0), false, 0x03E8, 4, 0x00, false},
        ApplyCase{"EnabledWithOtherResources", withRecord(0, 0x01, 0, 1, 0x02F8, 3), false, 0x02F8, 3, 0x00, false},
        ApplyCase{"Mode0DisablesAndMarksTheRow", withRecord(0, 0x01, 0, 0, 0x02E8, 3), true, 0x02E8, 3, 0xFF, false},
        ApplyCase{"Mode2ChangesNothing", withRecord(0, 0x01, 0, 2, 0x02F8, 3), false, 0x03E8, 4, 0x00, false},
        ApplyCase{"UnmatchedType", withRecord(0, 0x03, 0, 0, 0x02F8, 3), false, 0x03E8, 4, 0x00, false},
        ApplyCase{"UnmatchedInstance", withRecord(0, 0x01, 1, 0, 0x02F8, 3), false, 0x03E8, 4, 0x00, false},
        ApplyCase{"DeviceCount0AppliesNothing", withRecord(0, 0x01, 0, 0, 0x02F8, 3, 0), false, 0x03E8, 4, 0x00, false},
        // Only the five records the variable holds are read.
        ApplyCase{"DeviceCount255UsesFiveRecords", withRecord(4, 0x01, 0, 1, 0x02F8, 3, 255), false, 0x02F8, 3, 0x00,
                  false},
        ApplyCase{"DeviceCount4SkipsRecord4", withRecord(4, 0x01, 0, 1, 0x02F8, 3, 4), false, 0x03E8, 4, 0x00, false},
        ApplyCase{"WatchdogRecordEnablesTheWatchdog", withRecord(2, 0x12, 0, 1, 0x0000, 1), false, 0x03E8, 4, 0x00,
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The record walks over the driver's own routines ------------------------------------

// The variable in a buffer of exactly its size, so that a read or write
// past it is caught.
struct ExactVariable {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[67]()};
  SIO_SETUP_DATA *data() { return reinterpret_cast<SIO_SETUP_DATA *>(bytes.get()); }
};

SIO_DEVICE_ENTRY row(uint8_t type, uint8_t instance, uint8_t mode) {
  return {0x02, 0x16, 0, type, instance, mode, 0x03E8, 0, 0, 4, 0};
}

// The rows are chip 0's, the chip detection found.
struct DeviceTableScope {
  explicit DeviceTableScope(std::vector<SIO_DEVICE_ENTRY> rows) : rows_(std::move(rows)) {
    rows_.push_back({});
    saved_ = gSioDeviceTable;
    savedContext_ = gSioChipContext;
    gSioDeviceTable = rows_.data();
    gSioChipContext.ChipIndex = 0;
  }
  ~DeviceTableScope() {
    gSioDeviceTable = saved_;
    gSioChipContext = savedContext_;
  }
  std::vector<SIO_DEVICE_ENTRY> rows_;
  SIO_DEVICE_ENTRY *saved_;
  SIO_CHIP_CONTEXT savedContext_;
};

// More rows of the variable's types than records: the sixth and seventh
// take none and add no count, and ComType is left alone.
TEST(SetupRecords, RowsPastTheFifthTakeNoRecord) {
  DeviceTableScope table({row(0x01, 0, 1), row(0x7F, 0, 0), row(0x03, 0, 1), row(0x07, 2, 0), row(0x12, 0, 1),
                          row(0x01, 1, 1), row(0x01, 2, 1), row(0x01, 3, 1)});
  ExactVariable v;
  std::memset(v.bytes.get() + 61, 0xAB, 6);
  SioSetupAssignRecords(v.data());
  std::vector<uint8_t> expected(67, 0);
  expected[3] = 0x01;       // UART 0
  expected[12 + 3] = 0x03;  // LPT 0
  expected[36 + 3] = 0x12;  // watchdog 0; record 2 went to the 0x07 row in mode 0
  expected[48 + 3] = 0x01;  // UART 1
  expected[48 + 4] = 0x01;
  expected[60] = 5;
  std::fill(expected.begin() + 61, expected.end(), 0xAB);
  EXPECT_EQ(std::vector<uint8_t>(v.bytes.get(), v.bytes.get() + 67), expected);
}

// Rows of a chip detection did not find take no record and get no
// settings; the detected chip's rows are walked as if alone.
TEST(SetupRecords, OnlyTheDetectedChipsRowsTakeRecords) {
  SIO_DEVICE_ENTRY other = row(0x01, 0, 1);
  other.ChipIndex = 1;
  DeviceTableScope table({other, row(0x03, 0, 1), other, row(0x01, 0, 1)});
  ExactVariable v;
  SioSetupAssignRecords(v.data());
  EXPECT_EQ(v.bytes[60], 2);
  EXPECT_EQ(v.bytes[3], 0x03);
  EXPECT_EQ(v.bytes[12 + 3], 0x01);

  v.bytes[12 + 5] = 0;
  v.bytes[12 + 6] = 0xF8;
  v.bytes[12 + 7] = 0x02;
  SioSetupApplyRecords(v.data());
  EXPECT_EQ(gSioDeviceTable[0].Mode, 1);
  EXPECT_EQ(gSioDeviceTable[0].BaseAddress, 0x03E8);
  EXPECT_EQ(gSioDeviceTable[3].Mode, 0);
  EXPECT_EQ(gSioDeviceTable[3].BaseAddress, 0x02F8);
}

TEST(SetupRecords, ApplyReadsNoRecordPastTheFifth) {
  DeviceTableScope table({row(0x01, 0, 1)});
  ExactVariable v;
  v.bytes[48 + 3] = 0x01;
  v.bytes[48 + 5] = 0;
  v.bytes[48 + 6] = 0xF8;
  v.bytes[48 + 7] = 0x02;
  v.bytes[48 + 10] = 3;
  v.bytes[60] = 255;
  SioSetupApplyRecords(v.data());
  EXPECT_EQ(gSioDeviceTable[0].Mode, 0);
  EXPECT_EQ(gSioDeviceTable[0].BaseAddress, 0x02F8);
  EXPECT_EQ(gSioDeviceTable[0].Irq, 3);
  EXPECT_EQ(gSioDeviceTable[0].State, 0xFF);
}

}  // namespace
