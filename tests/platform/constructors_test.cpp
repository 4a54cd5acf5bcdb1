// SPDX-License-Identifier: BSD-2-Clause-Patent
// The library constructors: the time-stamp-counter frequency, PCD access,
// runtime registration, pool helpers and the configuration-table lookup.
#include <algorithm>
#include <cstring>

#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/firmware/event_queue.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/protocol_database.h"
#include "sim/hardware/chipset.h"
#include "sim/images/host_image.h"
#include "sim/report/report.h"
#include "support/boot_script_harness.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

using test::BootRun;

constexpr uint16_t kPmTimerPort = 0x1808;

std::vector<uint32_t> timerReads(sim::Platform &platform) {
  std::vector<uint32_t> reads;
  for (const sim::PortAccess &access : platform.bus().trace()) {
    if (access.port == kPmTimerPort && !access.isWrite) {
      reads.push_back(access.value);
    }
  }
  return reads;
}

UINT64 kept(BootRun &run) {
  auto read = reinterpret_cast<UINT64 (*)()>(run.boot.driver().host->symbol("SioTestTscFrequency"));
  return read ? read() : ~0ull;
}

void *published(sim::Platform &platform) {
  EFI_SYSTEM_TABLE *st = platform.systemTable();
  for (UINTN i = 0; i < st->NumberOfTableEntries; i++) {
    if (sim::sameGuid(st->ConfigurationTable[i].VendorGuid, gTscFrequencyTableGuid)) {
      return st->ConfigurationTable[i].VendorTable;
    }
  }
  return nullptr;
}

UINT64 publishedValue(sim::Platform &platform) {
  UINT64 value = 0;
  std::memcpy(&value, published(platform), sizeof value);
  return value;
}

bool waitEnded(uint32_t start, uint32_t now) { return ((start + 3579 - now) & (1u << 23)) != 0; }

// What the 1 ms measurement of a counter running at hz gives, from the
// boot's own timer reads. The virtual clock: 1 us per port access, 10 ns
// per pause, 20 ns per counter read; the counter is read after the first
// and the last timer read.
uint64_t measuredFrequency(sim::Platform &platform, uint64_t hz) {
  std::vector<uint32_t> reads = timerReads(platform);
  if (reads.size() < 3) {
    return 0;
  }
  uint64_t loops = reads.size() - 2;
  uint64_t t0 = 1000 + 20, t1 = t0 + 1000 + loops * (10 + 1000) + 20;
  auto ticks = [hz](uint64_t ns) { return (uint64_t)((unsigned __int128)ns * hz / 1000000000u); };
  return (ticks(t1) - ticks(t0)) * 1000;
}

TEST(TscFrequency, PresetTableIsUsedWithoutMeasuring) {
  sim::BootPlan plan = test::testHooksPlan();
  plan.board.presetTscFrequencyTable = 2400000000ull;
  BootRun run(plan);
  EXPECT_TRUE(timerReads(run.platform()).empty());
  EXPECT_EQ(run.platform().pcie().writes(), 0u);
  EXPECT_EQ(run.platform().systemTable()->NumberOfTableEntries, 1u);
  EXPECT_EQ(kept(run), 2400000000ull);
}

// The wait ends at the first timer reading 3580 ticks past the start, and
// the frequency is the counter's advance over that millisecond times 1000.
TEST(TscFrequency, MeasuredAgainstThePmTimerAndPublished) {
  for (uint64_t hz : {2400000000ull, 1000000000ull, 3333333333ull}) {
    sim::BootPlan plan = test::testHooksPlan();
    plan.board.tscHz = hz;
    BootRun run(plan);
    std::vector<uint32_t> reads = timerReads(run.platform());
    ASSERT_GE(reads.size(), 3u);
    uint32_t start = reads.front();
    EXPECT_TRUE(waitEnded(start, reads.back()));
    EXPECT_FALSE(waitEnded(start, reads[reads.size() - 2]));
    uint64_t expected = measuredFrequency(run.platform(), hz);
    EXPECT_EQ(publishedValue(run.platform()), expected) << hz;
    EXPECT_EQ(kept(run), expected);
    EXPECT_NEAR((double)expected, (double)hz, hz * 0.002);
  }
}

// Where the frequency table comes from: a table already there is kept; else
// the processor's CPUID leaf 0x15, crystal x numerator / denominator
// (rounded down, the 64-bit product of two 32-bit factors never
// overflowing), when it gives a frequency; else the measurement.
TEST(TscFrequency, TableFromAnExistingTableOrCpuidOrTheMeasurement) {
  enum Source { Existing, Cpuid, Measured };
  struct Case {
    const char *name;
    std::optional<sim::CpuidTsc> cpuid;
    std::optional<uint64_t> existing;
    Source source;
  } cases[] = {
      {"ratio 200/2 of a 24 MHz crystal", sim::CpuidTsc{24000000, 200, 2}, {}, Cpuid},
      {"quotient rounded down", sim::CpuidTsc{25000000, 1, 3}, {}, Cpuid},
      {"largest factors", sim::CpuidTsc{0xFFFFFFFF, 0xFFFFFFFF, 1}, {}, Cpuid},
      {"largest denominator", sim::CpuidTsc{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {}, Cpuid},
      {"no leaf 0x15", {}, {}, Measured},
      {"zero numerator", sim::CpuidTsc{24000000, 0, 2}, {}, Measured},
      {"zero denominator", sim::CpuidTsc{24000000, 200, 0}, {}, Measured},
      {"crystal not reported", sim::CpuidTsc{0, 200, 2}, {}, Measured},
      {"below 1 Hz", sim::CpuidTsc{1, 1, 2}, {}, Measured},
      {"existing table over CPUID", sim::CpuidTsc{24000000, 200, 2}, 1000000000ull, Existing},
      {"existing table, no leaf 0x15", {}, 3000000000ull, Existing},
  };
  for (const Case &c : cases) {
    sim::BootPlan plan = test::testHooksPlan();
    plan.board.cpuidTsc = c.cpuid;
    plan.board.presetTscFrequencyTable = c.existing;
    BootRun run(plan);
    uint64_t expected = 0;
    switch (c.source) {
      case Existing:
        expected = *c.existing;
        break;
      case Cpuid:
        expected = (uint64_t)((unsigned __int128)c.cpuid->crystalHz * c.cpuid->numerator / c.cpuid->denominator);
        break;
      case Measured:
        expected = measuredFrequency(run.platform(), run.platform().board().tscHz);
        EXPECT_NEAR((double)expected, 2.4e9, 2.4e9 * 0.002) << c.name;
        break;
    }
    EXPECT_EQ(timerReads(run.platform()).empty(), c.source != Measured) << c.name;
    EXPECT_EQ(run.platform().systemTable()->NumberOfTableEntries, 1u) << c.name;
    EXPECT_EQ(publishedValue(run.platform()), expected) << c.name;
    EXPECT_EQ(sim::reportJson(run.boot)["tsc_frequency_hz"], expected) << c.name;
    EXPECT_EQ(kept(run), expected) << c.name;
  }
}

TEST(TscFrequency, WaitCopesWithTheTimerWrapping) {
  sim::BootPlan plan = test::testHooksPlan();
  plan.board.pmTimerStart = 0xFFFFF0 - 3;  // three ticks pass before the first read
  BootRun run(plan);
  std::vector<uint32_t> reads = timerReads(run.platform());
  ASSERT_EQ(reads.front(), 0xFFFFF0u);
  EXPECT_GE(reads.back(), 0xDECu);
  EXPECT_LT(reads.back(), 0x1000u);
  EXPECT_TRUE(reads[reads.size() - 2] < 0xDEC || reads[reads.size() - 2] > 0xFFFF00);
}

TEST(TscFrequency, PmBaseIsProgrammedOnlyWhenDecodingIsOff) {
  for (uint8_t control : {0x00, 0x80}) {
    sim::BootPlan plan = test::testHooksPlan();
    plan.board.pmControl = control;
    BootRun run(plan);
    EXPECT_EQ(run.platform().pcie().writes(), control ? 0u : 1u);
    EXPECT_EQ(run.platform().pcie().pmBase(), control ? 0u : 0x1800u);
  }
}

// A dead timer must not hold the boot: the wait gives up, nothing is
// published and the frequency stays 0.
TEST(TscFrequency, TimerThatNeverAdvancesEndsTheWait) {
  sim::BootPlan plan = test::testHooksPlan();
  plan.board.pmTimerFrozen = true;
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(published(run.platform()), nullptr);
  EXPECT_EQ(kept(run), 0u);
  EXPECT_EQ(timerReads(run.platform()).size(), 1000001u);
  for (const auto &[address, allocation] : run.platform().memory().live()) {
    EXPECT_FALSE(allocation.size == 8 && allocation.type == EfiBootServicesData) << "the table buffer leaked";
  }
}

TEST(TscFrequency, FailedTableAllocationKeepsTheMeasurement) {
  sim::BootPlan plan = test::testHooksPlan();
  plan.beforeEntry = [](sim::Platform &platform, sim::ImageRecord &) {
    platform.memory().faults().failIf = [](const sim::Allocation &a) {
      return !a.pages && a.size == 8 && a.type == EfiBootServicesData;
    };
  };
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(published(run.platform()), nullptr);
  EXPECT_TRUE(sim::reportJson(run.boot)["tsc_frequency_hz"].is_null());
  EXPECT_NEAR((double)kept(run), 2.4e9, 2.4e9 * 0.002);
}

// Without the PCD protocols the driver still boots: no board table is
// read, and the boot script keeps a state of its own.
TEST(PcdAccess, AbsentProtocolsAreNotFatal) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.omittedProtocols = {gPcdProtocolGuid, gEfiPcdProtocolGuid};
  BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_TRUE(run.platform().faults().empty());
}

struct RegistrationCalls {
  static inline std::vector<std::pair<bool, void *>> calls;
  static EFI_STATUS EFIAPI Register(VOID *address) {
    calls.push_back({true, address});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unregister(VOID *address) {
    calls.push_back({false, address});
    return EFI_SUCCESS;
  }
};

// A boot-service image registers nothing; a runtime image registers two
// pointer variables and withdraws both when it is unloaded.
TEST(RuntimeRegistration, OnlyRuntimeImagesRegister) {
  static RUNTIME_REGISTRATION_PROTOCOL protocol = {nullptr, nullptr, RegistrationCalls::Register,
                                                   RegistrationCalls::Unregister};
  for (EFI_MEMORY_TYPE codeType : {EfiBootServicesCode, EfiRuntimeServicesCode}) {
    RegistrationCalls::calls.clear();
    sim::BootPlan plan = test::setupPlan();
    plan.beforeEntry = [codeType](sim::Platform &platform, sim::ImageRecord &image) {
      platform.installPlatformProtocol(gRuntimeRegistrationProtocolGuid, &protocol);
      image.loadedImage.ImageCodeType = codeType;
    };
    BootRun run(plan);
    ASSERT_EQ(run.status, EFI_SUCCESS);
    ASSERT_EQ(run.platform().requestUnload(run.boot.driver()), EFI_SUCCESS);
    if (codeType == EfiBootServicesCode) {
      EXPECT_TRUE(RegistrationCalls::calls.empty());
    } else {
      ASSERT_EQ(RegistrationCalls::calls.size(), 4u);
      EXPECT_TRUE(RegistrationCalls::calls[0].first && RegistrationCalls::calls[1].first);
      EXPECT_FALSE(RegistrationCalls::calls[2].first || RegistrationCalls::calls[3].first);
      // Each registered address is withdrawn.
      EXPECT_EQ(RegistrationCalls::calls[2].second, RegistrationCalls::calls[1].second);
      EXPECT_EQ(RegistrationCalls::calls[3].second, RegistrationCalls::calls[0].second);
    }
  }
}

// The registration protocol arriving after the driver: its notification
// runs and closes its own event; nothing is left open for it.
TEST(RuntimeRegistration, LateArrivalClosesItsEvent) {
  static RUNTIME_REGISTRATION_PROTOCOL protocol = {nullptr, nullptr, RegistrationCalls::Register,
                                                   RegistrationCalls::Unregister};
  RegistrationCalls::calls.clear();
  BootRun run(test::defaultPlan());
  size_t openBefore = std::count_if(run.platform().events().begin(), run.platform().events().end(),
                                    [](const auto &e) { return !e->closed; });
  run.platform().installPlatformProtocol(gRuntimeRegistrationProtocolGuid, &protocol);
  size_t openAfter = std::count_if(run.platform().events().begin(), run.platform().events().end(),
                                   [](const auto &e) { return !e->closed; });
  EXPECT_EQ(openAfter, openBefore - 1);
  EXPECT_TRUE(RegistrationCalls::calls.empty());
}

struct RegistrationSetupCase {
  const char *name;
  bool smm;
  bool protocolPresent;
  size_t arrivalNotifications;  // waits for the registration protocol
  size_t registerCalls;
};

class RuntimeRegistrationSetup : public testing::TestWithParam<RegistrationSetupCase> {};

// A runtime image outside SMM registers its two pointer variables, or waits
// for the protocol at TPL_CALLBACK; inside SMM the constructor does nothing
// at all.
TEST_P(RuntimeRegistrationSetup, NothingInSmm) {
  static RUNTIME_REGISTRATION_PROTOCOL protocol = {nullptr, nullptr, RegistrationCalls::Register,
                                                   RegistrationCalls::Unregister};
  const RegistrationSetupCase &c = GetParam();
  RegistrationCalls::calls.clear();
  test::WriterPlatform board;
  if (c.protocolPresent) {
    board.platform().installPlatformProtocol(gRuntimeRegistrationProtocolGuid, &protocol);
  }
  test::WriterModule module(board.platform(), "Module", c.smm);
  module.image().loadedImage.ImageCodeType = EfiRuntimeServicesCode;
  module.construct();
  size_t arrivals = 0;
  for (const auto &registration : board.platform().registrations()) {
    if (registration->active && registration->owner == module.image().id &&
        sim::sameGuid(registration->guid, gRuntimeRegistrationProtocolGuid)) {
      arrivals++;
      EXPECT_EQ(registration->event->tpl, 8u) << "TPL_CALLBACK";
    }
  }
  EXPECT_EQ(arrivals, c.arrivalNotifications);
  EXPECT_EQ(RegistrationCalls::calls.size(), c.registerCalls);
}

INSTANTIATE_TEST_SUITE_P(Table, RuntimeRegistrationSetup,
                         testing::Values(RegistrationSetupCase{"DxeWaitsForTheProtocol", false, false, 1, 0},
                                         RegistrationSetupCase{"DxeRegistersBothPointers", false, true, 0, 2},
                                         RegistrationSetupCase{"SmmWaitsForNothing", true, false, 0, 0},
                                         RegistrationSetupCase{"SmmRegistersNothing", true, true, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every event of a default boot: a signal event at its TPL, the
// ready-to-boot handler at TPL_NOTIFY (16), the notifications at
// TPL_CALLBACK (8).
TEST(Events, EachRunsAtItsTpl) {
  BootRun run(test::defaultPlan());
  ASSERT_EQ(run.status, EFI_SUCCESS);
  int driver = run.boot.driver().id;
  auto inGroup = [&](const EFI_GUID &group) -> const sim::EventObject * {
    for (const auto &event : run.platform().events()) {
      if (event->owner == driver && event->hasGroup && sim::sameGuid(event->group, group)) {
        return event.get();
      }
    }
    return nullptr;
  };
  auto onProtocol = [&](const EFI_GUID &protocol) -> const sim::EventObject * {
    for (const auto &registration : run.platform().registrations()) {
      if (registration->owner == driver && sim::sameGuid(registration->guid, protocol)) {
        return registration->event;
      }
    }
    return nullptr;
  };
  struct Expected {
    const char *name;
    const sim::EventObject *event;
    EFI_TPL tpl;
  };
  for (const Expected &e : {Expected{"ready to boot", inGroup(gEfiEventGroupReadyToBootGuid), 16},
                            Expected{"exit boot services", inGroup(gEfiEventGroupExitBootServicesGuid), 8},
                            Expected{"runtime registration", onProtocol(gRuntimeRegistrationProtocolGuid), 8},
                            Expected{"DXE SMM ready to lock", onProtocol(gEfiDxeSmmReadyToLockProtocolGuid), 8}}) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.event, nullptr);
    EXPECT_EQ(e.event->type, 0x200u) << "EVT_NOTIFY_SIGNAL";
    EXPECT_EQ(e.event->tpl, e.tpl);
  }
}

class PoolHelpers : public testing::Test {
 protected:
  void SetUp() override { FirmwareServicesConstructor(nullptr, platform.systemTable()); }
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
};

TEST_F(PoolHelpers, ReallocateCopiesTheSmallerSizeAndFreesTheOld) {
  for (auto [oldSize, newSize] : {std::pair<UINTN, UINTN>{16, 8}, {8, 16}}) {
    auto *old = static_cast<UINT8 *>(PoolAllocate(oldSize));
    ASSERT_NE(old, nullptr);
    for (UINTN i = 0; i < oldSize; i++) old[i] = (UINT8)(0x40 + i);
    auto *fresh = static_cast<UINT8 *>(PoolReallocate(oldSize, newSize, old));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(platform.memory().find(old), nullptr) << "old buffer not freed";
    for (UINTN i = 0; i < newSize; i++) {
      EXPECT_EQ(fresh[i], i < std::min(oldSize, newSize) ? 0x40 + i : 0) << i;
    }
    PoolFree(fresh);
  }
}

TEST_F(PoolHelpers, FailedReallocationLeavesTheOldBuffer) {
  void *old = PoolAllocateZero(8);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(*static_cast<UINT8 *>(old), 0);
  platform.memory().faults().failNth = {platform.memory().allocationCount() + 1};
  EXPECT_EQ(PoolReallocate(8, 32, old), nullptr);
  EXPECT_NE(platform.memory().find(old), nullptr);
  void *next = PoolAllocate(4);
  EXPECT_NE(next, nullptr) << "only the one allocation was to fail";
  PoolFree(next);
  PoolFree(old);
}

TEST(ConfigurationTable, FirstOfTwoEntriesWithOneGuidWins) {
  int first = 1, second = 2;
  EFI_GUID guid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EFI_GUID other = {0x9, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EFI_CONFIGURATION_TABLE entries[] = {{other, nullptr}, {guid, &first}, {guid, &second}};
  EFI_SYSTEM_TABLE table = {};
  table.NumberOfTableEntries = 3;
  table.ConfigurationTable = entries;
  FirmwareServicesConstructor(nullptr, &table);
  VOID *found = &table;
  EXPECT_EQ(FindConfigurationTable(&guid, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &first);
  EFI_GUID missing = {0x7, 0, 0, {}};
  EXPECT_EQ(FindConfigurationTable(&missing, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
}

}  // namespace
