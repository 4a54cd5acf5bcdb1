// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform itself: the services the driver relies on behave
// as firmware does, and each harness can fail.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/firmware/event_queue.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/nv_store.h"
#include "sim/firmware/protocol_database.h"
#include "sim/hii/hii_database.h"
#include "sim/inputs/board_file.h"
#include "sim/report/report.h"
#include "sim/services/lock_box_service.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::PrintTo;

class PlatformTest : public testing::Test {
 protected:
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
  EFI_BOOT_SERVICES *bs() { return platform.systemTable()->BootServices; }
};

std::vector<int> gOrder;
VOID EFIAPI Record(EFI_EVENT, VOID *context) { gOrder.push_back((int)(UINTN)context); }

TEST_F(PlatformTest, NotificationsRunByTplAndGroupsSignalTogether) {
  gOrder.clear();
  EFI_GUID group = {0xABCD, 1, 2, {3}};
  EFI_EVENT low, high, member;
  ASSERT_EQ(bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, (VOID *)1, &low), EFI_SUCCESS);
  ASSERT_EQ(bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, (VOID *)2, &group, &high), EFI_SUCCESS);
  ASSERT_EQ(bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, (VOID *)3, &group, &member), EFI_SUCCESS);
  EFI_TPL old = bs()->RaiseTPL(TPL_NOTIFY);
  bs()->SignalEvent(low);
  bs()->SignalEvent(member);  // signals the whole group
  EXPECT_TRUE(gOrder.empty()) << "nothing runs at or below the current TPL";
  bs()->RestoreTPL(old);
  EXPECT_EQ(gOrder, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(bs()->CloseEvent(low), EFI_SUCCESS);
  EXPECT_EQ(bs()->SignalEvent(low), EFI_INVALID_PARAMETER);
}

TEST_F(PlatformTest, ProtocolNotifyHandsOutEachNewInstanceOnce) {
  EFI_GUID guid = {0x5555, 1, 2, {3}};
  EFI_EVENT event;
  VOID *key = nullptr;
  ASSERT_EQ(bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr, &event), EFI_SUCCESS);
  ASSERT_EQ(bs()->RegisterProtocolNotify(&guid, event, &key), EFI_SUCCESS);
  int a = 0, b = 0;
  EFI_HANDLE h1 = nullptr, h2 = nullptr;
  bs()->InstallProtocolInterface(&h1, &guid, EFI_NATIVE_INTERFACE, &a);
  bs()->InstallProtocolInterface(&h2, &guid, EFI_NATIVE_INTERFACE, &b);
  VOID *found = nullptr;
  EXPECT_EQ(bs()->LocateProtocol(&guid, key, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &a);
  EXPECT_EQ(bs()->LocateProtocol(&guid, key, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &b);
  EXPECT_EQ(bs()->LocateProtocol(&guid, key, &found), EFI_NOT_FOUND);
  EXPECT_EQ(bs()->InstallProtocolInterface(&h1, &guid, EFI_NATIVE_INTERFACE, &b), EFI_INVALID_PARAMETER);
}

TEST_F(PlatformTest, PagesBelowTheLimitAndPoolAbove4GiB) {
  EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
  ASSERT_EQ(bs()->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 3, &address), EFI_SUCCESS);
  EXPECT_LE(address + 3 * 4096 - 1, 0xFFFFFFFFull);
  EXPECT_EQ(bs()->FreePages(address, 2), EFI_NOT_FOUND) << "a partial free is refused";
  EXPECT_EQ(bs()->FreePages(address, 3), EFI_SUCCESS);
  VOID *pool = nullptr;
  ASSERT_EQ(bs()->AllocatePool(EfiACPIMemoryNVS, 16, &pool), EFI_SUCCESS);
  EXPECT_GT((UINT64)(UINTN)pool, 0xFFFFFFFFull);
  EXPECT_EQ(*(UINT8 *)pool, sim::kFreshMemoryPattern) << "new pool is not zeroed";
  EXPECT_EQ(bs()->FreePool(pool), EFI_SUCCESS);
  EXPECT_EQ(bs()->FreePool(pool), EFI_INVALID_PARAMETER);
  EXPECT_EQ(platform.faults().size(), 1u) << "a double free is reported";
}

TEST_F(PlatformTest, VariablesFollowTheBufferTooSmallRule) {
  EFI_RUNTIME_SERVICES *rt = platform.systemTable()->RuntimeServices;
  EFI_GUID vendor = {0x77, 1, 2, {3}};
  UINT8 data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(rt->SetVariable((CHAR16 *)u"Test", &vendor, 7, 5, data), EFI_SUCCESS);
  UINTN size = 2;
  UINT8 out[8] = {};
  EXPECT_EQ(rt->GetVariable((CHAR16 *)u"Test", &vendor, nullptr, &size, out), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);
  UINT32 attributes = 0;
  EXPECT_EQ(rt->GetVariable((CHAR16 *)u"Test", &vendor, &attributes, &size, out), EFI_SUCCESS);
  EXPECT_EQ(attributes, 7u);
  EXPECT_EQ(out[4], 5);
  EXPECT_EQ(rt->GetVariable((CHAR16 *)u"Other", &vendor, nullptr, &size, out), EFI_NOT_FOUND);
}

// The variable store follows a firmware's rules: it is bounded (a variable
// takes a 32-byte header, its UCS-2 name with the NUL, and its data;
// volatile variables are not counted), a write that does not fit or that
// changes an existing variable's attributes is refused and changes
// nothing, a deletion takes any attributes, and every write of a variable
// named to fail gives EFI_DEVICE_ERROR, after the parameter checks.
TEST_F(PlatformTest, VariableStoreFollowsTheFirmwaresRules) {
  EFI_RUNTIME_SERVICES *rt = platform.systemTable()->RuntimeServices;
  EFI_GUID vendor = {0x77, 1, 2, {3}};
  // The platform's own PlatformLang ("en-US" and NUL) is in the store, and
  // 100 bytes are left: "Vari" with 58 bytes of data fills them.
  const uint64_t platformLang = 32 + 2 * (12 + 1) + 6;
  nv.setCapacity(platformLang + 100);
  struct Step {
    const char16_t *name;
    UINT32 attributes;
    UINTN size;
    EFI_STATUS status;
    int storedSize;  // of `name` afterwards, -1 when there is none
  } const kSteps[] = {
      {u"Vari", 7, 58, EFI_SUCCESS, 58},           // exactly full
      {u"Vari", 7, 59, EFI_OUT_OF_RESOURCES, 58},  // one byte too many
      {u"Vari", 7, 10, EFI_SUCCESS, 10},           // the new size counts, not both
      {u"Other", 7, 4, EFI_SUCCESS, 4},            // 42 + 10 + 44 + 4: full again
      {u"Third", 7, 1, EFI_OUT_OF_RESOURCES, -1},  // a new variable that does not fit
      {u"Other", 3, 4, EFI_INVALID_PARAMETER, 4},  // attributes changed
      {u"Other", 6, 4, EFI_INVALID_PARAMETER, 4},  // made volatile
      {u"Volatile", 6, 1000, EFI_SUCCESS, 1000},   // not counted
      {u"Other", 3, 0, EFI_SUCCESS, -1},           // deleted, other attributes aside
      {u"Volatile", 0, 1000, EFI_SUCCESS, -1},     // deleted by attributes 0
      {u"Third", 7, 5, EFI_OUT_OF_RESOURCES, -1},  // 42 + 10 + 44 + 5
      {u"Third", 7, 4, EFI_SUCCESS, 4},            // full again
  };
  std::vector<uint8_t> data(1000, 0x5A);
  auto storedSize = [&](const char16_t *name) {
    const sim::Variable *variable = nv.get(name, vendor);
    return variable == nullptr ? -1 : static_cast<int>(variable->data.size());
  };
  for (const Step &step : kSteps) {
    EXPECT_EQ(rt->SetVariable((CHAR16 *)step.name, &vendor, step.attributes, step.size, data.data()), step.status)
        << std::string(step.name, step.name + std::char_traits<char16_t>::length(step.name)) << " " << step.size;
    EXPECT_EQ(storedSize(step.name), step.storedSize);
  }
  // A variable named to fail: writes and deletions give EFI_DEVICE_ERROR and
  // change nothing, other names are written; a call with a wrong parameter
  // is refused for that first.
  nv.failWritesOf(u"Vari");
  EXPECT_EQ(rt->SetVariable((CHAR16 *)u"Vari", &vendor, 7, 5, data.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(rt->SetVariable((CHAR16 *)u"Vari", &vendor, 0, 0, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(rt->SetVariable((CHAR16 *)u"Vari", &vendor, 3, 5, data.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->SetVariable((CHAR16 *)u"Vari", &vendor, 7, 5, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(storedSize(u"Vari"), 10);
  EFI_GUID otherVendor = {0x78, 1, 2, {3}};
  EXPECT_EQ(rt->SetVariable((CHAR16 *)u"Vari", &otherVendor, 6, 5, data.data()), EFI_DEVICE_ERROR) << "any GUID";
  EXPECT_EQ(rt->SetVariable((CHAR16 *)u"Third", &vendor, 7, 2, data.data()), EFI_SUCCESS);
}

// The monotonic count is state of one platform: a platform made while
// another lives counts from 0, and the first goes on where it stopped.
TEST_F(PlatformTest, MonotonicCountBelongsToItsPlatform) {
  auto next = [](sim::Platform &owner) {
    UINT64 count = 99;
    EXPECT_EQ(owner.systemTable()->BootServices->GetNextMonotonicCount(&count), EFI_SUCCESS);
    return count;
  };
  EXPECT_EQ(next(platform), 0u);
  EXPECT_EQ(next(platform), 1u);
  {
    sim::NvStore otherNv;
    sim::Platform other{sim::BoardConfig{}, &otherNv};
    EXPECT_EQ(next(other), 0u);
  }
  EXPECT_EQ(next(platform), 2u);
  EXPECT_EQ(bs()->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
}

// ---- A reset platform is a new one --------------------------------------------

struct ResetCase {
  const char *name;
  void (*apply)(sim::BootPlan &);
};

const ResetCase kResetCases[] = {
    {"ToolDefaultBoardWithSsdt",
     [](sim::BootPlan &plan) {
       plan.board.boardTable = sim::defaultToolBoard(0);
       plan.board.ownVolume = {sim::ssdtFile({sim::sampleSsdt()})};
       plan.board.otherVolumes = {{sim::ssdtFile({sim::sampleSsdt()})}};
     }},
    {"SetupImage", [](sim::BootPlan &plan) { plan = test::setupPlan(plan); }},
    {"SmmModuleAfterEarlyLock",
     [](sim::BootPlan &plan) {
       plan.board.boardTable = std::vector<uint8_t>{0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0xFF};
       plan.readyToLock = sim::ReadyToLock::BeforeDispatch;
       plan.modules.push_back({MARLOWBECK_HOST_IMAGE, "SmmModule", true, true});
     }},
    {"NoChip", [](sim::BootPlan &plan) { plan.board.chipPort.reset(); }},
    {"PresetFrequencyPoolBelow4G",
     [](sim::BootPlan &plan) {
       plan.board.presetTscFrequencyTable = 2400000000ull;
       plan.board.poolBelow4G = true;
     }},
};

class PlatformReset : public testing::TestWithParam<ResetCase> {};

// A boot on a platform reset in place reports what a boot on a new
// platform reports, and leaves the same variables, although the first boot
// left its images, tables, lock boxes and allocations behind, and the test
// added a package list to the HII database, a platform fault, and faults
// of the lock-box service and the memory.
TEST_P(PlatformReset, BootsAsANewPlatformDoes) {
  sim::BootPlan plan = test::defaultPlan();
  GetParam().apply(plan);
  sim::NvStore reusedNv;
  sim::SimulatedBoot reused(plan, &reusedNv);
  reused.dispatchDriver();
  sim::Platform &platform = reused.platform();
  platform.lockBox().answerEveryMessageWith = EFI_DEVICE_ERROR;
  platform.lockBox().unanswered = true;
  // A package list of nothing but the end package, in pool: its GUID, its
  // length (24), and the end package (length 4, type 0xDF).
  const UINT8 list[24] = {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 0, 0, 0, 4, 0, 0, 0xDF};
  void *pool = nullptr;
  ASSERT_EQ(platform.memory().allocatePool(EfiBootServicesData, sizeof list, 0, &pool), EFI_SUCCESS);
  std::memcpy(pool, list, sizeof list);
  EFI_HII_HANDLE hii = nullptr;
  EFI_HII_DATABASE_PROTOCOL *database = platform.hiiDatabase().protocol();
  ASSERT_EQ(database->NewPackageList(database, static_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(pool), nullptr, &hii),
            EFI_SUCCESS);
  platform.memory().faults().failNth = {1, 2, 3};
  platform.fault("left by the first boot");
  sim::NvStore freshNv = reusedNv;

  reused.restart();
  EFI_STATUS reusedStatus = reused.dispatchDriver();
  sim::SimulatedBoot fresh(plan, &freshNv);
  EFI_STATUS freshStatus = fresh.dispatchDriver();

  EXPECT_EQ(reusedStatus, freshStatus);
  nlohmann::json again = test::withoutAddresses(sim::reportJson(reused));
  nlohmann::json anew = test::withoutAddresses(sim::reportJson(fresh));
  for (const auto &[key, value] : anew.items()) {
    EXPECT_EQ(again[key], value) << "report key " << key << " differs";
  }
  EXPECT_EQ(again.size(), anew.size());
  EXPECT_EQ(reusedNv.all().size(), freshNv.all().size());
  EXPECT_EQ(reusedNv.serialize(), freshNv.serialize());
  EXPECT_EQ(reused.platform().hiiDatabase().lists().size(), fresh.platform().hiiDatabase().lists().size());
  // Events and handles are numbered as on the new platform (fault messages
  // name events by number).
  auto numbers = [](sim::Platform &numbered) {
    std::vector<uint64_t> serials;
    for (const auto &event : numbered.events()) {
      serials.push_back(event->serial);
    }
    for (const auto &handle : numbered.handles()) {
      serials.push_back(handle->serial);
    }
    return serials;
  };
  EXPECT_EQ(numbers(reused.platform()), numbers(fresh.platform()));
}

INSTANTIATE_TEST_SUITE_P(Boots, PlatformReset, testing::ValuesIn(kResetCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The page mappings a reset keeps are handed out again only as new memory
// is: of the size asked for, below the limit asked for, filled with the
// fresh pattern; and a page asked for at the address of a kept mapping is
// there to be had, as on a new platform.
TEST_F(PlatformTest, ResetHandsOutKeptPagesAsNewMemory) {
  auto allocate = [&](EFI_ALLOCATE_TYPE how, UINTN pages, EFI_PHYSICAL_ADDRESS address) {
    EXPECT_EQ(bs()->AllocatePages(how, EfiACPIMemoryNVS, pages, &address), EFI_SUCCESS);
    return address;
  };
  EFI_PHYSICAL_ADDRESS kept = allocate(AllocateMaxAddress, 2, 0xFFFFFFFF);
  std::memset(reinterpret_cast<void *>(kept), 0x11, 2 * 4096);
  platform.reset();
  EXPECT_TRUE(platform.memory().live().empty());

  EFI_PHYSICAL_ADDRESS larger = allocate(AllocateMaxAddress, 3, 0xFFFFFFFF);
  EXPECT_NE(larger, kept) << "three pages handed out in a mapping of two";
  EFI_PHYSICAL_ADDRESS tight = kept + 2 * 4096 - 2;
  EFI_STATUS status = bs()->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 2, &tight);
  EXPECT_TRUE(status == EFI_OUT_OF_RESOURCES || (status == EFI_SUCCESS && tight + 2 * 4096 - 1 <= kept + 2 * 4096 - 2))
      << "a kept mapping that ends above the limit was handed out";
  EFI_PHYSICAL_ADDRESS again = allocate(AllocateMaxAddress, 2, 0xFFFFFFFF);
  EXPECT_EQ(again, kept);
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(again);
  EXPECT_EQ(std::count(bytes, bytes + 2 * 4096, sim::kFreshMemoryPattern), 2 * 4096) << "old data handed out";

  platform.reset();
  EXPECT_EQ(allocate(AllocateAddress, 1, larger), larger);
}

TEST(NvStore, NonVolatileVariablesSurviveBootsAndFiles) {
  EFI_GUID vendor = {0x99, 1, 2, {3}};
  sim::NvStore nv;
  nv.set(u"Kept", vendor, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {0xA5, 0x5A});
  nv.set(u"Dropped", vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, {1});
  nv.beginBoot();
  EXPECT_NE(nv.get(u"Kept", vendor), nullptr);
  EXPECT_EQ(nv.get(u"Dropped", vendor), nullptr);
  std::string path = testing::TempDir() + "/nv.json";
  std::string error;
  ASSERT_TRUE(nv.save(path, &error)) << error;
  sim::NvStore reloaded;
  ASSERT_TRUE(reloaded.load(path, &error)) << error;
  ASSERT_NE(reloaded.get(u"Kept", vendor), nullptr);
  EXPECT_EQ(reloaded.get(u"Kept", vendor)->data, (std::vector<uint8_t>{0xA5, 0x5A}));
  std::ofstream(path) << "{ not json";
  sim::NvStore broken;
  EXPECT_FALSE(broken.load(path, &error));
}

// The chip model only enters configuration mode on two consecutive keys.
TEST(ChipModel, KeysAndBanking) {
  sim::ChipF81216A chip(0x4E, 0x02, 0x16);
  chip.write(0x4E, 1, 0x77);
  chip.write(0x4F, 1, 0x00);
  chip.write(0x4E, 1, 0x77);
  EXPECT_FALSE(chip.inConfigMode()) << "keys must be consecutive index writes";
  EXPECT_EQ(chip.read(0x4F, 1), 0xFFu);
  chip.write(0x4E, 1, 0x77);
  EXPECT_TRUE(chip.inConfigMode());
  chip.write(0x4E, 1, 0x20);
  EXPECT_EQ(chip.read(0x4F, 1), 0x02u);
  chip.write(0x4F, 1, 0x99);
  EXPECT_EQ(chip.read(0x4F, 1), 0x02u) << "chip ID is read-only";
  chip.write(0x4E, 1, 0x07);
  chip.write(0x4F, 1, 0x08);
  chip.write(0x4E, 1, 0xF1);
  chip.write(0x4F, 1, 0x3C);
  EXPECT_EQ(chip.registers().ldn.at(8)[0xF1], 0x3C);
  EXPECT_EQ(chip.registers().ldn.at(0)[0xF1], 0x00);
  chip.write(0x4E, 1, 0xAA);
  EXPECT_FALSE(chip.inConfigMode());
}

// The trace comparison the boot tests use does catch a wrong trace.
TEST(Harness, TraceComparisonFails) {
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(test::probe(0x4E, {0x02, 0x16}), test::probe(0x4E, {0x02, 0x17})), "in 0x4f 0x17");
}

// A driver image that leaves an event behind when it goes away is reported.
VOID EFIAPI Never(EFI_EVENT, VOID *) { ADD_FAILURE() << "called into an unloaded image"; }

TEST(Harness, LeftoversOfAnUnloadedImageAreReported) {
  sim::NvStore nv;
  sim::Platform platform(sim::BoardConfig{}, &nv);
  sim::ImageRecord &image = platform.loadHostImage(MARLOWBECK_HOST_IMAGE, "Leaky");
  EFI_EVENT event = nullptr;
  platform.asImage(
      image.id, [&] { return platform.createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Never, nullptr, nullptr, &event); });
  platform.unloadImage(image);
  ASSERT_EQ(platform.faults().size(), 1u);
  EXPECT_NE(platform.faults()[0].what.find("open event"), std::string::npos);
  platform.signalEvent(event);
  EXPECT_EQ(platform.faults().size(), 2u) << "the call into the unloaded image is refused and reported";
}

std::string run(const std::string &arguments, int *exitCode) {
  return test::runCommand(test::toolCommand(arguments) + " 2>&1", exitCode);
}

TEST(Tool, JsonReportCarriesTheKeysToolsRelyOn) {
  int code = 0;
  nlohmann::json report = nlohmann::json::parse(run("--json", &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(report["entry_status"], "EFI_SUCCESS");
  ASSERT_TRUE(report["port_trace"].is_array());
  EXPECT_EQ(report["port_trace"][0].size(), 3u);
  EXPECT_EQ(report["chip_registers"]["global"].size(), 256u);
  EXPECT_EQ(report["chip_registers"]["global"][0x20], 0x02);
  EXPECT_EQ(report["chip_registers"]["ldn"]["0"][0x61], 0xE8);

  report = nlohmann::json::parse(run("--json --no-chip", &code));
  EXPECT_EQ(report["entry_status"], "EFI_NOT_FOUND");
  report = nlohmann::json::parse(run("--json --chip-port 0x2E --chip-id 0x0216 --revision 0x0002001E", &code));
  EXPECT_EQ(report["chip"]["index_port"], 0x2E);
}

// The frequency table as the boot left it: measured on the default board
// (the PM timer read), from the processor's report with --cpuid-tsc (the
// timer never read).
TEST(Tool, ReportsTheFrequencyTableFromCpuidOrTheMeasurement) {
  auto timerReads = [](const nlohmann::json &report) {
    size_t reads = 0;
    for (const auto &access : report["port_trace"]) {
      reads += access[1] == 0x1808;
    }
    return reads;
  };
  int code = 0;
  nlohmann::json measured = nlohmann::json::parse(run("--json", &code));
  ASSERT_TRUE(measured["tsc_frequency_hz"].is_number_unsigned());
  EXPECT_NEAR(measured["tsc_frequency_hz"].get<double>(), 2.4e9, 2.4e9 * 0.002);
  EXPECT_GT(timerReads(measured), 2u);
  for (const char *none : {"--cpuid-tsc none", "--cpuid-tsc 24000000,0,2"}) {
    EXPECT_EQ(test::withoutAddresses(nlohmann::json::parse(run(std::string("--json ") + none, &code))),
              test::withoutAddresses(measured))
        << none;
  }
  nlohmann::json reported = nlohmann::json::parse(run("--json --cpuid-tsc 38400000,0x7D,2", &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reported["tsc_frequency_hz"], 38400000ull * 125 / 2);
  EXPECT_EQ(timerReads(reported), 0u);
}

TEST(Tool, RejectsBadArguments) {
  int code = 0;
  for (const char *bad : {"--chip-port", "--chip-port 0x10000", "--chip-id zz", "--frobnicate", "--tsc-hz 0",
                          "--cpuid-tsc", "--cpuid-tsc 1,2", "--cpuid-tsc 1,2,3,4", "--cpuid-tsc 0x100000000,1,1",
                          "--cpuid-tsc 1,,3", "--cpuid-tsc -1,2,3"}) {
    run(bad, &code);
    EXPECT_EQ(code, 2) << bad;
  }
  std::string text = run("", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("Entry status:   EFI_SUCCESS"), std::string::npos);
}

}  // namespace
