// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading a variable of any size into a new buffer: the buffer holds the
// data and two zero bytes after it, every failure leaves the value null and
// frees what was taken, and the global form reads under EFI_GLOBAL_VARIABLE.
#include <cstring>
#include <string>
#include <vector>

#include "hii/hii_strings.h"
#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "support/sim_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// EFI_GLOBAL_VARIABLE as the UEFI specification gives it, and another.
const EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const EFI_GUID kVendor = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
constexpr uint32_t kAttributes = 0x7;  // non-volatile, boot-service and run-time access

class VariableRead : public testing::Test {
 protected:
  void SetUp() override {
    FirmwareServicesConstructor(nullptr, platform.systemTable());
    RuntimeServicesConstructor(platform.systemTable());
  }
  // The bytes of the pool block at Value, all of them.
  Bytes block(const VOID *value) {
    const sim::Allocation *allocation = platform.memory().find(value);
    EXPECT_NE(allocation, nullptr) << "not a pool block";
    if (allocation == nullptr) return {};
    const uint8_t *bytes = static_cast<const uint8_t *>(value);
    return Bytes(bytes, bytes + allocation->size);
  }
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
  VOID *const kStale = reinterpret_cast<VOID *>(0x1);
};

TEST_F(VariableRead, DataThenTwoZeroBytes) {
  struct Case {
    const char *name;
    Bytes data;
  } cases[] = {
      {"FiveBytes", {0x10, 0x20, 0x30, 0x40, 0x50}},
      {"OneByte", {0xFF}},
      // Text as the operating system may store it: no terminator.
      {"UnterminatedText", {'f', 'r', '-', 'F', 'R'}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nv.set(u"Sample", kVendor, kAttributes, c.data);
    size_t liveBefore = platform.memory().live().size();
    VOID *value = kStale;
    EXPECT_EQ(VariableReadAlloc(u"Sample", &kVendor, &value), EFI_SUCCESS);
    ASSERT_NE(value, nullptr);
    Bytes expected = c.data;
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(block(value), expected);
    PoolFree(value);
    EXPECT_EQ(platform.memory().live().size(), liveBefore);
  }
}

TEST_F(VariableRead, FailuresLeaveNullAndNothingAllocated) {
  nv.set(u"Sample", kVendor, kAttributes, {1, 2, 3});
  nv.set(u"Empty", kVendor, kAttributes, {});
  struct Case {
    const char *name;
    const char16_t *variable;
    const EFI_GUID &guid;
    bool failAllocation;
    EFI_STATUS status;
  } cases[] = {
      {"Missing", u"Absent", kVendor, false, EFI_NOT_FOUND},
      {"OtherVendor", u"Sample", kGlobal, false, EFI_NOT_FOUND},
      // A size probe that succeeds (nothing to read) is returned as it is.
      {"EmptyVariable", u"Empty", kVendor, false, EFI_SUCCESS},
      {"NoMemory", u"Sample", kVendor, true, EFI_OUT_OF_RESOURCES},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    platform.memory().faults().failIf = [&](const sim::Allocation &) { return c.failAllocation; };
    size_t liveBefore = platform.memory().live().size();
    VOID *value = kStale;
    EXPECT_EQ(VariableReadAlloc((const CHAR16 *)c.variable, &c.guid, &value), c.status);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(platform.memory().live().size(), liveBefore);
  }
}

// GetVariable that answers the size probe from the platform and fails the
// read that follows.
EFI_STATUS(EFIAPI *gPlatformGetVariable)(CHAR16 *, EFI_GUID *, UINT32 *, UINTN *, VOID *);
unsigned gGetVariableCalls;
EFI_STATUS EFIAPI GetVariableFailingTheRead(CHAR16 *name, EFI_GUID *guid, UINT32 *attributes, UINTN *size, VOID *data) {
  if (++gGetVariableCalls > 1) {
    return EFI_DEVICE_ERROR;
  }
  return gPlatformGetVariable(name, guid, attributes, size, data);
}

TEST_F(VariableRead, FailedSecondReadFreesTheBuffer) {
  nv.set(u"Sample", kVendor, kAttributes, {1, 2, 3});
  EFI_RUNTIME_SERVICES services = *platform.systemTable()->RuntimeServices;
  gPlatformGetVariable = services.GetVariable;
  gGetVariableCalls = 0;
  services.GetVariable = GetVariableFailingTheRead;
  gRuntimeServices = &services;
  size_t liveBefore = platform.memory().live().size();
  VOID *value = kStale;
  EXPECT_EQ(VariableReadAlloc(u"Sample", &kVendor, &value), EFI_DEVICE_ERROR);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(gGetVariableCalls, 2u);
  EXPECT_EQ(platform.memory().live().size(), liveBefore);
  gRuntimeServices = platform.systemTable()->RuntimeServices;
}

TEST_F(VariableRead, GlobalFormReadsUnderTheGlobalVariableGuid) {
  nv.set(u"PlatformLang", kVendor, kAttributes, {'d', 'e', 0});
  nv.set(u"PlatformLang", kGlobal, kAttributes, {'j', 'a', '-', 'J', 'P'});
  VOID *value = kStale;
  EXPECT_EQ(GlobalVariableReadAlloc(u"PlatformLang", &value), EFI_SUCCESS);
  ASSERT_NE(value, nullptr);
  // Stored without a terminator, it still reads as text.
  EXPECT_EQ(std::string(static_cast<const char *>(value)), "ja-JP");
  PoolFree(value);
}

}  // namespace
