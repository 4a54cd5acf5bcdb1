// SPDX-License-Identifier: BSD-2-Clause-Patent
// The settings engine end to end: SettingsSetToDefaults and
// SettingsValidate through the emulated configuration routing and HII
// database to a storage owner, a four-byte block behind a
// configuration-access protocol on a handle with a vendor device path, its
// form set registered for that handle. The defaults come from the
// registered IFR, by way of the routing's alternative-value sections, and
// land in the owner's block; every expected block is worked out by hand
// from the form set below.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hii/settings.h"
#include "platform/firmware_services.h"
#include "sim/hii/hii_config_routing.h"
#include "support/ifr_test_support.h"
#include "support/storage_owner.h"

namespace {

using test::hex;

using test::Bytes;
using test::le16;
using test::opCode;
using test::operator+;
using test::vendorPath;

// Storage "Cfg" of 1E5AB3C7-0A6F-4B9D-8E21-3C4455667788, id 1, 4 bytes.
const Bytes kCfgGuid = {0xC7, 0xB3, 0x5A, 0x1E, 0x6F, 0x0A, 0x9D, 0x4B, 0x8E, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kFormSetGuid = Bytes(16, 0x5A);

std::u16string storageHeader(const Bytes &path) {
  return u"GUID=" + hex(kCfgGuid) + u"&NAME=004300660067&PATH=" + hex(path);
}

Bytes defaultStore(uint16_t id) { return opCode(0x5C, false, le16(0) + le16(id)); }
Bytes optionFlagged(uint8_t value, uint8_t flags) { return opCode(0x09, false, le16(8) + Bytes{flags, 0x00, value}); }
Bytes checkBoxFlagged(uint16_t place, uint8_t flags) {
  return opCode(0x06, false, test::questionHeader(1, place) + Bytes{flags});
}
Bytes defaultOf(uint16_t store, uint8_t value) { return opCode(0x5B, false, le16(store) + Bytes{0x00, value}); }

// Storage "Cfg":
//  0: a one-of of options 1 (no flags), 2 (standard default) and 3
//     (manufacturing default);
//  1: a checkbox with the standard default flag;
//  2: a numeric from 1 to 10 with default opcodes 5 for store 0 and 7 for
//     store 1;
//  3: a checkbox with the manufacturing default flag.
// With `stores`, the form set declares default stores 0 and 1.
Bytes cfgList(bool stores) {
  Bytes body = test::formSet(kFormSetGuid);
  if (stores) {
    body = body + defaultStore(0) + defaultStore(1);
  }
  body = body + test::varStore(kCfgGuid, 1, 4, {'C', 'f', 'g', 0}) + test::form(1) +
         opCode(0x05, true, test::questionHeader(1, 0) + Bytes{0x00, 1, 3, 0}) + optionFlagged(1, 0x00) +
         optionFlagged(2, 0x10) + optionFlagged(3, 0x20) + test::kIfrEnd + checkBoxFlagged(1, 0x01) +
         opCode(0x07, true, test::questionHeader(1, 2) + Bytes{0x00, 1, 10, 1}) + defaultOf(0, 5) + defaultOf(1, 7) +
         test::kIfrEnd + checkBoxFlagged(3, 0x02) + test::kIfrEnd + test::kIfrEnd;
  return test::rawPackageList(test::forms(body) + test::package(0xDF, {}));
}

// The owner of "Cfg" on `path`: answers a request without elements for
// its whole block.
class CfgOwner : public test::StorageOwner {
 public:
  CfgOwner(sim::Platform &platform, Bytes path, Bytes bytes)
      : StorageOwner(platform, std::move(path), std::move(bytes), {.wholeBlock = true}) {}
  std::u16string header() const { return storageHeader(path()); }
};

// The platform's routing and database behind the driver's globals, and
// the owner of "Cfg" with its form set registered for its handle.
class SettingsEndToEnd : public testing::Test {
 protected:
  SettingsEndToEnd() : savedRouting_(gHiiConfigRouting), savedDatabase_(gHiiDatabase) {
    gHiiConfigRouting = platform().hiiRouting().protocol();
    gHiiDatabase = platform().hiiDatabase().protocol();
  }
  ~SettingsEndToEnd() override {
    EXPECT_EQ(pool.liveAllocations(), baseline_) << "every buffer released";
    gHiiConfigRouting = savedRouting_;
    gHiiDatabase = savedDatabase_;
  }
  sim::Platform &platform() { return pool.platform(); }
  void registerFor(const CfgOwner &owner, const Bytes &list) {
    EFI_HII_HANDLE hii = nullptr;
    ASSERT_EQ(gHiiDatabase->NewPackageList(
                  gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), owner.handle, &hii),
              EFI_SUCCESS)
        << platform().hiiDatabase().lastRefusal();
  }
  void SetUp() override {
    registerFor(cfg, cfgList(true));
    baseline_ = pool.liveAllocations();
  }

  test::UnitPool pool;
  CfgOwner cfg{platform(), vendorPath(0xA1), {0x01, 0x00, 0x03, 0x00}};

 private:
  EFI_HII_CONFIG_ROUTING_PROTOCOL *savedRouting_;
  EFI_HII_DATABASE_PROTOCOL *savedDatabase_;
  size_t baseline_ = 0;
};

// Store 0: one-of 2, checkbox 1 set, numeric 5, the manufacturing-only
// checkbox left as it was. Store 1: one-of 3, the standard-only checkbox
// left, numeric 7, checkbox 3 set.
TEST_F(SettingsEndToEnd, SetDefaultsLandsEachStoresDefaultsInTheOwnersBlock) {
  struct Case {
    EFI_DEFAULT_ID store;
    bool request;
    Bytes before, after;
  };
  for (const Case &c : {Case{0, false, {0x01, 0x00, 0x03, 0x01}, {0x02, 0x01, 0x05, 0x01}},
                        Case{1, false, {0x01, 0x01, 0x03, 0x00}, {0x03, 0x01, 0x07, 0x01}},
                        Case{0, true, {0x03, 0x00, 0x0A, 0x00}, {0x02, 0x01, 0x05, 0x00}},
                        Case{1, true, {0x02, 0x00, 0x01, 0x00}, {0x03, 0x00, 0x07, 0x01}}}) {
    SCOPED_TRACE(testing::Message() << "store " << c.store << (c.request ? " requested" : " exported"));
    cfg.block = c.before;
    cfg.routed.clear();
    std::u16string request = cfg.header();
    EXPECT_TRUE(SettingsSetToDefaults(c.request ? request.c_str() : nullptr, c.store));
    EXPECT_EQ(cfg.block, c.after);
    ASSERT_EQ(cfg.routed.size(), 1u);
    // The defaults alone were routed, not the owner's current values.
    EXPECT_EQ(cfg.routed[0].find(u"ALTCFG"), std::u16string::npos);
    EXPECT_TRUE(SettingsValidate(nullptr)) << "defaults are valid values";
  }
}

// One-of values 1 to 3, checkboxes 0 or 1, the numeric 1 to 10.
TEST_F(SettingsEndToEnd, ValidateReportsABadStoredValue) {
  struct Case {
    const char *name;
    Bytes block;
    bool valid;
  };
  for (const Case &c :
       {Case{"lowest values", {0x01, 0x00, 0x01, 0x00}, true}, Case{"highest values", {0x03, 0x01, 0x0A, 0x01}, true},
        Case{"one-of not an option", {0x04, 0x00, 0x05, 0x00}, false},
        Case{"one-of zero", {0x00, 0x00, 0x05, 0x00}, false},
        Case{"numeric above its maximum", {0x02, 0x00, 0x0B, 0x00}, false},
        Case{"numeric below its minimum", {0x02, 0x00, 0x00, 0x00}, false},
        Case{"checkbox two", {0x02, 0x02, 0x05, 0x00}, false}}) {
    SCOPED_TRACE(c.name);
    cfg.block = c.block;
    std::u16string request = cfg.header();
    EXPECT_EQ(SettingsValidate(nullptr), c.valid);
    EXPECT_EQ(SettingsValidate(request.c_str()), c.valid);
    EXPECT_EQ(cfg.block, c.block) << "validation writes nothing";
  }
  EXPECT_TRUE(cfg.routed.empty());
}

// An owner whose storage has no package list registered, and one whose
// form set declares no default stores: both are passed over and their
// blocks left as they are, while Cfg after them still gets its defaults.
TEST_F(SettingsEndToEnd, StoragesWithoutAPackageListOrDefaultsAreSkipped) {
  CfgOwner unregistered{platform(), vendorPath(0xB1), {0x01, 0x00, 0x03, 0x00}};
  CfgOwner noDefaults{platform(), vendorPath(0xC1), {0x01, 0x00, 0x03, 0x00}};
  registerFor(noDefaults, cfgList(false));
  cfg.block = {0x01, 0x00, 0x03, 0x00};
  for (CfgOwner *owner : {&unregistered, &noDefaults}) {
    std::u16string request = owner->header() + u"&" + cfg.header();
    EXPECT_TRUE(SettingsSetToDefaults(request.c_str(), 0));
    EXPECT_TRUE(owner->routed.empty());
    EXPECT_EQ(owner->block, (Bytes{0x01, 0x00, 0x03, 0x00}));
  }
  EXPECT_EQ(cfg.block, (Bytes{0x02, 0x01, 0x05, 0x00}));
  // A bad value in a storage without a package list is not checked; in
  // one with a package list but no defaults it is.
  unregistered.block = {0x09, 0x09, 0x09, 0x09};
  EXPECT_TRUE(SettingsValidate((unregistered.header() + u"&" + cfg.header()).c_str()));
  noDefaults.block = {0x09, 0x00, 0x05, 0x00};
  EXPECT_FALSE(SettingsValidate(nullptr));
}

// A request for the manufacturing-only checkbox: store 0's section is
// there but empty, so nothing is routed; store 1's sets it.
TEST_F(SettingsEndToEnd, ADefaultSectionWithoutElementsIsSkipped) {
  std::u16string request = cfg.header() + u"&OFFSET=3&WIDTH=1";
  EXPECT_TRUE(SettingsSetToDefaults(request.c_str(), 0));
  EXPECT_TRUE(cfg.routed.empty());
  EXPECT_EQ(cfg.block, (Bytes{0x01, 0x00, 0x03, 0x00}));
  EXPECT_TRUE(SettingsSetToDefaults(request.c_str(), 1));
  EXPECT_EQ(cfg.block, (Bytes{0x01, 0x00, 0x03, 0x01}));
}

}  // namespace
