// SPDX-License-Identifier: BSD-2-Clause-Patent
// The settings engine's walk over the routing results, against a
// test-local configuration routing (four slots: canned results and
// responses, every call recorded) and HII database (three slots), with the
// emulated platform's LocateDevicePath finding each storage's owner by its
// device path. Which storages are acted on, which are skipped, which
// headers are refused, what each status ends, and that every buffer is
// released once, with the exact arguments of each call. The same walk
// through the emulated routing and database: settings_e2e_test.cpp.
#include "hii/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "support/ifr_test_support.h"

namespace {

using test::hex;

using test::Bytes;
using test::operator+;
using test::UnitPool;

// ---- Storages -----------------------------------------------------------------------
// A vendor hardware node with the given GUID byte, then the end node.
Bytes vendorPath(uint8_t fill) {
  // The node's length field 0x0014 takes in its four header bytes and the sixteen GUID bytes, so
  // the path is 20 + 4 = 24 bytes, or 48 digits in a header's PATH field.
  return Bytes{0x01, 0x04, 0x14, 0x00} + Bytes(16, fill) + Bytes{0x7F, 0xFF, 0x04, 0x00};
}

// Storage "Cfg" of 1E5AB3C7-0A6F-4B9D-8E21-3C4455667788 holds a checkbox
// at 0 and a numeric from 1 to 10 at 1; storage "Net" of
// 2F6BC4D8-1B70-4CAE-9F32-4D5566778899 a checkbox at 0.
struct Storage {
  Bytes guid;
  std::u16string name;
  // Four hex digits for each UTF-16 unit of `name`: "Cfg" is 0043 0066 0067. The two must agree,
  // since header() writes the digits while the canned responses are looked up by the decoded name.
  std::u16string nameDigits;
  Bytes path;
  Bytes packageList;
  std::u16string header() const { return u"GUID=" + hex(guid) + u"&NAME=" + nameDigits + u"&PATH=" + hex(path); }
};

// GUIDs are held in memory order, where the first three fields are little-endian: 1E5AB3C7 is
// stored as C7 B3 5A 1E. The same bytes are written as digits in the header and compared with what
// GetAltConfig receives.
const Bytes kCfgGuid = {0xC7, 0xB3, 0x5A, 0x1E, 0x6F, 0x0A, 0x9D, 0x4B, 0x8E, 0x21, 0x3C, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kNetGuid = {0xD8, 0xC4, 0x6B, 0x2F, 0x70, 0x1B, 0xAE, 0x4C, 0x9F, 0x32, 0x4D, 0x55, 0x66, 0x77, 0x88, 0x99};
const Bytes kFormSetGuid = Bytes(16, 0x5A);

Bytes formsList(const Bytes &store, const Bytes &questions) {
  // The first end opcode closes the form and the second the form set, so the questions passed in
  // must already have closed any scope of their own.
  return test::rawPackageList(
      test::forms(test::formSet(kFormSetGuid) + store + test::form(1) + questions + test::kIfrEnd + test::kIfrEnd));
}

const Storage kCfg{kCfgGuid, u"Cfg", u"004300660067", vendorPath(0xA1),
                   formsList(test::varStore(kCfgGuid, 1, 2, {'C', 'f', 'g', 0}),
                             test::checkBox(1, 0) + test::numeric(1, 1, 0, 1, 10))};
const Storage kNet{kNetGuid, u"Net", u"004e00650074", vendorPath(0xB1),
                   formsList(test::varStore(kNetGuid, 1, 1, {'N', 'e', 't', 0}), test::checkBox(1, 0))};

// ---- The routing and the database ---------------------------------------------------
struct AltConfigCall {
  // The call's arguments are copied, because the engine has released its decoded GUID, name and
  // path by the time a test looks at them.
  std::u16string results;
  Bytes guid;
  std::u16string name;
  Bytes path;
  // Empty when the engine passed a null AltCfgId, which asks for current values. That must stay
  // distinct from id 0, which is a default store like any other.
  std::optional<uint16_t> altCfgId;
};

// The shared state behind the fake protocol functions. A test fills in the statuses, results and
// responses before calling the engine, and reads the recorded calls afterwards.
struct Firmware {
  // ExtractConfig and ExportConfig: their status and Results (none: null).
  EFI_STATUS extractStatus = EFI_SUCCESS;
  // No value gives success with a null string, while an empty string is handed out as text. The
  // engine treats the two differently: the first is nothing to do, the second a bad header.
  std::optional<std::u16string> results;
  std::vector<std::u16string> requests;
  unsigned exportConfigs = 0;
  // GetAltConfig: the response for a storage name and store id (none: the
  // current values); a name that is not here gives EFI_NOT_FOUND.
  std::vector<std::pair<std::pair<std::u16string, std::optional<uint16_t>>, std::u16string>> responses;
  // Calls are recorded before the response is looked up, so a storage answered with EFI_NOT_FOUND
  // appears here too. This makes the list a trace of the headers the walk took up.
  std::vector<AltConfigCall> altConfigCalls;
  // RouteConfig.
  std::vector<EFI_STATUS> routeStatuses;  // in turn; EFI_SUCCESS past the end
  std::vector<std::u16string> routed;
  // The database: registered package lists and their driver handles.
  struct Registered {
    EFI_HII_HANDLE hii;
    EFI_HANDLE driver;
    Bytes list;
  };
  std::vector<Registered> registered;
  // Replaces the status of the sizing call only, the one with a null buffer. With EFI_SUCCESS here
  // the sizing call succeeds without giving a size, which the engine must not take as an answer.
  std::optional<EFI_STATUS> firstExport;  // instead of EFI_BUFFER_TOO_SMALL
  EFI_STATUS secondExport = EFI_SUCCESS;
  // Counts sizing and filling calls alike, so one package list fetched normally adds two.
  unsigned exports = 0;
};

// The protocol functions are plain function pointers with no room for a test's own context, so
// they reach the current fixture's state through this pointer. It is set only while a
// SettingsEngine fixture exists.
Firmware *gFirmware = nullptr;
// While set, the allocations are the firmware's own.
bool gInFirmware = false;

// Strings given out by the routing come from the pool because the caller must free them. A string
// the engine forgot to free would therefore show in the live allocation count.
CHAR16 *poolString(const std::u16string &text) {
  size_t size = (text.size() + 1) * sizeof(CHAR16);
  // The flag covers just this allocation, so the exhaustion test can tell the routing's
  // allocations from the engine's and leave them out of its count.
  gInFirmware = true;
  auto *copy = static_cast<CHAR16 *>(PoolAllocate(size));
  gInFirmware = false;
  // On a failed allocation the null goes back to the caller, which reports EFI_OUT_OF_RESOURCES.
  if (copy != nullptr) {
    std::memcpy(copy, text.c_str(), size);
  }
  return copy;
}

EFI_STATUS giveResults(EFI_STRING *Results) {
  *Results = nullptr;
  // The failure status wins over any canned results: the output stays null and nothing is
  // allocated that the engine would have to free.
  if (EFI_ERROR(gFirmware->extractStatus)) {
    return gFirmware->extractStatus;
  }
  if (gFirmware->results) {
    *Results = poolString(*gFirmware->results);
    if (*Results == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *Request,
                                    const CHAR16 **Progress, EFI_STRING *Results) {
  // A string is built from Request, so it must not be null. A null request from the test is
  // expected to reach ExportConfig instead.
  gFirmware->requests.emplace_back(Request);
  *Progress = Request;
  return giveResults(Results);
}

EFI_STATUS EFIAPI FakeExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *Results) {
  gFirmware->exportConfigs++;
  return giveResults(Results);
}

EFI_STATUS EFIAPI FakeRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *Configuration,
                                  const CHAR16 **Progress) {
  // The count before this call is its index into routeStatuses: the first call has turn 0 and
  // takes the first status. It must be read before the append below.
  size_t turn = gFirmware->routed.size();
  gFirmware->routed.emplace_back(Configuration);
  *Progress = Configuration;
  return turn < gFirmware->routeStatuses.size() ? gFirmware->routeStatuses[turn] : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *ConfigResp,
                                   const EFI_GUID *Guid, const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                   const UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  AltConfigCall call{ConfigResp, {}, Name, {}, std::nullopt};
  const auto *guid = reinterpret_cast<const uint8_t *>(Guid);
  call.guid.assign(guid, guid + 16);
  // The end node's place, found by the test's own walk of the nodes.
  const auto *path = reinterpret_cast<const uint8_t *>(DevicePath);
  size_t size = 0;
  // Each node's length is at offsets 2 (low byte) and 3 (high byte). For a vendor path the first
  // step is 0x14 = 20, where the 0x7F of the end node stops the loop, and the copy below adds that
  // node's four bytes to make 24. The walk relies on an ended path with non-zero lengths; the
  // malformed ones in SettingsBadHeader must be refused before this call is made.
  while (path[size] != 0x7F) {
    size += path[size + 2] | (path[size + 3] << 8);
  }
  call.path.assign(path, path + size + 4);
  if (AltCfgId != nullptr) {
    call.altCfgId = *AltCfgId;
  }
  gFirmware->altConfigCalls.push_back(call);
  // The first entry with both the name and the store id wins, and an absent id matches only an
  // absent id. A test that changes its answers has to clear the old ones first, or they would
  // still be found.
  for (const auto &[key, response] : gFirmware->responses) {
    if (key.first == call.name && key.second == call.altCfgId) {
      *AltCfgResp = poolString(response);
      return *AltCfgResp != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FakeListPackageLists(const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *,
                                       UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  // The length is in bytes, not handles: three registered lists need 3 * sizeof(EFI_HII_HANDLE).
  size_t needed = gFirmware->registered.size() * sizeof(EFI_HII_HANDLE);
  if (needed == 0) {
    return EFI_NOT_FOUND;
  }
  // Too small a buffer gets the needed size back with EFI_BUFFER_TOO_SMALL, so the caller can
  // allocate and ask again. Handle is not touched on this path and may be null.
  if (*HandleBufferLength < needed) {
    *HandleBufferLength = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (size_t i = 0; i < gFirmware->registered.size(); i++) {
    Handle[i] = gFirmware->registered[i].hii;
  }
  *HandleBufferLength = needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE PackageListHandle,
                                           EFI_HANDLE *DriverHandle) {
  // This lookup gives the engine the driver handle behind a package list, which it compares with
  // the handle that owns the storage's device path.
  for (const auto &entry : gFirmware->registered) {
    if (entry.hii == PackageListHandle) {
      *DriverHandle = entry.driver;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI FakeExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                         EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  gFirmware->exports++;
  for (const auto &entry : gFirmware->registered) {
    if (entry.hii != Handle) {
      continue;
    }
    // Checked before the size, so that the canned status replaces EFI_BUFFER_TOO_SMALL and no size
    // is written.
    if (Buffer == nullptr && gFirmware->firstExport) {
      return *gFirmware->firstExport;
    }
    if (*BufferSize < entry.list.size()) {
      *BufferSize = entry.list.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    // Reached only once the buffer is large enough, so the sizing call still works and the failure
    // falls on the filling call, when the engine already holds a buffer to release.
    if (EFI_ERROR(gFirmware->secondExport)) {
      return gFirmware->secondExport;
    }
    std::memcpy(Buffer, entry.list.data(), entry.list.size());
    *BufferSize = entry.list.size();
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Made-up values: the fakes copy and compare these handles but do not follow them.
const auto kCfgHii = reinterpret_cast<EFI_HII_HANDLE>(0x1001);
const auto kNetHii = reinterpret_cast<EFI_HII_HANDLE>(0x1002);
const auto kOtherHii = reinterpret_cast<EFI_HII_HANDLE>(0x1003);

// Puts the fake routing and database behind the driver's globals for one test, and on the way out
// checks that the engine left no allocation behind. The device paths are installed on the emulated
// platform, so finding an owner runs the platform's own LocateDevicePath.
class SettingsEngine : public testing::Test {
 protected:
  SettingsEngine() : savedRouting_(gHiiConfigRouting), savedDatabase_(gHiiDatabase) {
    routing_.ExtractConfig = FakeExtractConfig;
    routing_.ExportConfig = FakeExportConfig;
    routing_.RouteConfig = FakeRouteConfig;
    routing_.GetAltConfig = FakeGetAltConfig;
    database_.ListPackageLists = FakeListPackageLists;
    database_.GetPackageListHandle = FakeGetPackageListHandle;
    database_.ExportPackageLists = FakeExportPackageLists;
    gHiiConfigRouting = &routing_;
    gHiiDatabase = &database_;
    gFirmware = &firmware;
    // The two storages' owners and a third handle that owns no storage,
    // each carrying its device path.
    cfgDriver = install(cfgPath_);
    netDriver = install(netPath_);
    otherDriver = install(otherPath_);
    // The unrelated handle comes first and carries Cfg's package list as well. An engine that took
    // the first list, or chose by the list's contents and not by its driver handle, would pick the
    // wrong one. Tests also rely on this order when they erase an entry.
    firmware.registered = {{kOtherHii, otherDriver, kCfg.packageList},
                           {kCfgHii, cfgDriver, kCfg.packageList},
                           {kNetHii, netDriver, kNet.packageList}};
    // Taken last, so whatever installing the device paths allocated is not counted as a leak.
    baseline_ = pool.liveAllocations();
  }
  ~SettingsEngine() override {
    // Runs after each test body, and so checks the failure paths as well as the successful ones.
    EXPECT_EQ(pool.liveAllocations(), baseline_) << "every buffer of the walk released";
    gHiiConfigRouting = savedRouting_;
    gHiiDatabase = savedDatabase_;
    gFirmware = nullptr;
  }
  EFI_HANDLE install(Bytes &path) {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(pool.platform().installProtocol(&handle, gEfiDevicePathProtocolGuid, path.data()), EFI_SUCCESS);
    return handle;
  }
  // Both types are 16-bit units, so only the pointer type changes. The result points into `s`,
  // which must outlive the engine call.
  static const CHAR16 *text(const std::u16string &s) { return reinterpret_cast<const CHAR16 *>(s.c_str()); }
  // Each storage's current values and, for store 0, its defaults.
  void answer(const Storage &storage, const std::u16string &current, const std::u16string &defaults) {
    // The key is the decoded name and the response starts with the full header, as the engine
    // needs the PATH field to find where the elements begin. Store 1 gets no answer here, so
    // asking for it gives EFI_NOT_FOUND.
    firmware.responses.push_back({{storage.name, std::nullopt}, storage.header() + current});
    firmware.responses.push_back({{storage.name, 0}, storage.header() + defaults});
  }
  // In call order with repeats kept, so a storage the walk wrongly takes up twice shows as two
  // names.
  std::vector<std::u16string> altConfigNames() const {
    std::vector<std::u16string> names;
    for (const auto &call : firmware.altConfigCalls) {
      names.push_back(call.name);
    }
    return names;
  }

  UnitPool pool;
  Firmware firmware;
  EFI_HANDLE cfgDriver = nullptr;
  EFI_HANDLE netDriver = nullptr;
  EFI_HANDLE otherDriver = nullptr;

 private:
  // Installing a protocol records a pointer to the interface, not its bytes. These copies
  // therefore live in the fixture, and they are not const because install() takes a modifiable
  // path.
  Bytes cfgPath_ = kCfg.path;
  Bytes netPath_ = kNet.path;
  Bytes otherPath_ = vendorPath(0xC1);
  EFI_HII_CONFIG_ROUTING_PROTOCOL routing_{};
  EFI_HII_DATABASE_PROTOCOL database_{};
  EFI_HII_CONFIG_ROUTING_PROTOCOL *savedRouting_;
  EFI_HII_DATABASE_PROTOCOL *savedDatabase_;
  size_t baseline_ = 0;
};

// Both storages, each with its current values and two default stores.
std::u16string bothStorages() {
  // A block's VALUE has its highest byte first: 0501 over offset 0, width 2 is byte 1 = 05 (the
  // numeric) and byte 0 = 01 (the checkbox). Store 0's 0100 is then numeric 1 with the checkbox
  // clear.
  return kCfg.header() + u"&OFFSET=0&WIDTH=2&VALUE=0501&" + kCfg.header() +
         u"&ALTCFG=0000&OFFSET=0&WIDTH=2&VALUE=0100&" + kCfg.header() + u"&ALTCFG=0001&OFFSET=0&WIDTH=2&VALUE=0200&" +
         kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=1&" + kNet.header() + u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=0";
}

// ---- The walk -------------------------------------------------------------------------
TEST_F(SettingsEngine, SetDefaultsRoutesEachStoragesDefaults) {
  firmware.results = bothStorages();
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0501", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  answer(kNet, u"&OFFSET=0&WIDTH=1&VALUE=1", u"&OFFSET=0&WIDTH=1&VALUE=0");
  std::u16string request = kCfg.header();
  EXPECT_TRUE(SettingsSetToDefaults(text(request), 0));
  EXPECT_EQ(firmware.requests, std::vector<std::u16string>{request});
  EXPECT_EQ(firmware.exportConfigs, 0u);
  // Each storage once, in order: the alternative sections are passed over.
  ASSERT_EQ(altConfigNames(), (std::vector<std::u16string>{u"Cfg", u"Net"}));
  const AltConfigCall &cfg = firmware.altConfigCalls[0];
  // GetAltConfig gets the whole results text, not just Cfg's part, since the alternative sections
  // it searches are spread through that text.
  EXPECT_EQ(cfg.results, bothStorages());
  EXPECT_EQ(cfg.guid, kCfgGuid);
  EXPECT_EQ(cfg.path, kCfg.path);
  EXPECT_EQ(cfg.altCfgId, 0);
  EXPECT_EQ(firmware.altConfigCalls[1].guid, kNetGuid);
  EXPECT_EQ(firmware.altConfigCalls[1].path, kNet.path);
  EXPECT_EQ(firmware.routed, (std::vector<std::u16string>{kCfg.header() + u"&OFFSET=0&WIDTH=2&VALUE=0100",
                                                          kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=0"}));
  // Both actions export each storage's package list, sized first.
  EXPECT_EQ(firmware.exports, 4u);
}

TEST_F(SettingsEngine, SetDefaultsAsksForTheStoreGiven) {
  firmware.results = kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=1";
  // The only response is for store 1. Had the engine asked for store 0, it would have got
  // EFI_NOT_FOUND and routed nothing.
  firmware.responses.push_back({{u"Net", 1}, kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=0"});
  EXPECT_TRUE(SettingsSetToDefaults(nullptr, 1));
  EXPECT_EQ(firmware.exportConfigs, 1u);
  EXPECT_TRUE(firmware.requests.empty());
  ASSERT_EQ(firmware.altConfigCalls.size(), 1u);
  EXPECT_EQ(firmware.altConfigCalls[0].altCfgId, 1);
  EXPECT_EQ(firmware.routed.size(), 1u);
}

TEST_F(SettingsEngine, ValidateChecksTheCurrentValues) {
  firmware.results = bothStorages();
  // 0a01 is the numeric at its maximum of 10 and the checkbox set, so the upper bound is shown to
  // be inclusive.
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0a01", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  answer(kNet, u"&OFFSET=0&WIDTH=1&VALUE=1", u"&OFFSET=0&WIDTH=1&VALUE=0");
  EXPECT_TRUE(SettingsValidate(nullptr));
  ASSERT_EQ(altConfigNames(), (std::vector<std::u16string>{u"Cfg", u"Net"}));
  EXPECT_EQ(firmware.altConfigCalls[0].altCfgId, std::nullopt);
  EXPECT_TRUE(firmware.routed.empty());
}

// Which headers the walk takes up: every later section "&" + header +
// "&ALTCFG=" of the header just handled is passed over, wherever it lies,
// and the walk goes on at the next "&GUID" after the last one.
TEST_F(SettingsEngine, TheWalkPassesOverEverySectionOfTheHeaderItHandled) {
  const std::u16string cfg = kCfg.header();
  const std::u16string net = kNet.header();
  struct Case {
    const char *name;
    std::u16string results;
    std::vector<std::u16string> names;
  } cases[] = {
      {"TwoSectionsInARow",
       cfg + u"&OFFSET=0&WIDTH=1&VALUE=0&" + cfg + u"&ALTCFG=0000&" + cfg + u"&ALTCFG=0001&" + net,
       {u"Cfg", u"Net"}},
      // Net lies before a later section of Cfg, so it is passed over too.
      {"SectionAfterAnotherStorage", cfg + u"&" + net + u"&OFFSET=0&" + cfg + u"&ALTCFG=0000&OFFSET=0", {u"Cfg"}},
      {"SectionEndsTheText", cfg + u"&OFFSET=0&" + cfg + u"&ALTCFG=", {u"Cfg"}},
      // Not a section: the copy of the header is walked again.
      {"OtherKeywordAfterTheCopy", cfg + u"&" + cfg + u"&ALTCFX=0000", {u"Cfg", u"Cfg"}},
      {"CopyWithoutItsAmpersand", cfg + u"&x" + cfg + u"&ALTCFG=0000&" + net, {u"Cfg", u"Net"}},
  };
  // No responses are set, so each GetAltConfig call gives EFI_NOT_FOUND, the storage is skipped
  // and the walk goes on; only the recorded names matter. In the last case "x" stands between the
  // ampersand and the copied header, so it is neither a section nor a "&GUID" to stop at, and the
  // walk goes on to Net.
  for (const Case &c : cases) {
    firmware.results = c.results;
    firmware.altConfigCalls.clear();
    EXPECT_TRUE(SettingsValidate(nullptr)) << c.name;
    EXPECT_EQ(altConfigNames(), c.names) << c.name;
  }
}

// A bad value in either storage fails the walk; one in the first ends it.
TEST_F(SettingsEngine, ValidateReportsABadStoredValue) {
  // 0b01 is numeric 11, above the maximum of 10; 0a02 is a good numeric with the checkbox at 2; in
  // the last case Cfg is good and Net's checkbox is 2, so both storages are asked for.
  firmware.results = bothStorages();
  for (const auto &[cfgValue, netValue, names] :
       {std::tuple{u"0b01", u"1", std::vector<std::u16string>{u"Cfg"}},
        std::tuple{u"0a02", u"1", std::vector<std::u16string>{u"Cfg"}},
        std::tuple{u"0501", u"2", std::vector<std::u16string>{u"Cfg", u"Net"}}}) {
    // The trace shows one plus sign for each storage the walk should reach.
    SCOPED_TRACE(std::string(names.size(), '+'));
    // The old answers have to go, because GetAltConfig returns the first match and would repeat
    // the previous case's values.
    firmware.responses.clear();
    firmware.altConfigCalls.clear();
    answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=" + std::u16string(cfgValue), u"&OFFSET=0&WIDTH=2&VALUE=0100");
    answer(kNet, u"&OFFSET=0&WIDTH=1&VALUE=" + std::u16string(netValue), u"&OFFSET=0&WIDTH=1&VALUE=0");
    EXPECT_FALSE(SettingsValidate(nullptr));
    EXPECT_EQ(altConfigNames(), names);
  }
}

TEST_F(SettingsEngine, FailedRouteConfigSettingsEndsTheWalk) {
  firmware.results = bothStorages();
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0501", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  answer(kNet, u"&OFFSET=0&WIDTH=1&VALUE=1", u"&OFFSET=0&WIDTH=1&VALUE=0");
  // Only the first RouteConfig call is refused; a second would succeed. Net missing from the
  // recorded names thus shows that the walk stopped, not that Net failed too.
  firmware.routeStatuses = {EFI_DEVICE_ERROR};
  EXPECT_FALSE(SettingsSetToDefaults(nullptr, 0));
  EXPECT_EQ(altConfigNames(), std::vector<std::u16string>{u"Cfg"});
  EXPECT_EQ(firmware.routed.size(), 1u);
}

// ---- Storages skipped -------------------------------------------------------------------
TEST_F(SettingsEngine, StorageWithoutAPackageListIsSkipped) {
  // The unrelated handle still has Cfg's package list, so Cfg is skipped only if the engine goes
  // by the driver handle. Cfg's absence from the names also shows that the package list is looked
  // up before the defaults are asked for.
  firmware.registered.erase(firmware.registered.begin() + 1);  // the one of Cfg
  firmware.results = bothStorages();
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0501", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  answer(kNet, u"&OFFSET=0&WIDTH=1&VALUE=1", u"&OFFSET=0&WIDTH=1&VALUE=0");
  EXPECT_TRUE(SettingsSetToDefaults(nullptr, 0));
  EXPECT_EQ(altConfigNames(), std::vector<std::u16string>{u"Net"});
  EXPECT_EQ(firmware.routed.size(), 1u);
}

TEST_F(SettingsEngine, StorageWithoutDefaultsIsSkipped) {
  // Cfg has no canned response, so its GetAltConfig call gives EFI_NOT_FOUND. That status passes
  // over one storage, unlike a failed RouteConfig, which ends the walk.
  firmware.results = bothStorages();
  firmware.responses.push_back({{u"Net", 0}, kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=0"});
  EXPECT_TRUE(SettingsSetToDefaults(nullptr, 0));
  EXPECT_EQ(altConfigNames(), (std::vector<std::u16string>{u"Cfg", u"Net"}));
  EXPECT_EQ(firmware.routed, std::vector<std::u16string>{kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=0"});
}

TEST_F(SettingsEngine, ResponseWithoutElementsIsSkipped) {
  firmware.results = bothStorages();
  // A header alone is a successful response with nothing after PATH. It must not be routed as
  // defaults, and validation counts it as having no bad value.
  answer(kCfg, u"", u"");
  answer(kNet, u"", u"&OFFSET=0&WIDTH=1&VALUE=0");
  EXPECT_TRUE(SettingsSetToDefaults(nullptr, 0));
  EXPECT_EQ(firmware.routed, std::vector<std::u16string>{kNet.header() + u"&OFFSET=0&WIDTH=1&VALUE=0"});
  EXPECT_TRUE(SettingsValidate(nullptr));
}

// ---- Statuses that end it ---------------------------------------------------------------
TEST_F(SettingsEngine, ActionOtherThanOneOrTwoCallsNothing) {
  // Real results are in place so that a walk, if one were started, would have storages to act on
  // and the calls would be recorded.
  firmware.results = bothStorages();
  for (UINT8 action : {0, 3, 0xFF}) {
    EXPECT_FALSE(SettingsApplyAction(nullptr, 0, action));
  }
  EXPECT_EQ(firmware.exportConfigs, 0u);
  EXPECT_TRUE(firmware.requests.empty());
}

TEST_F(SettingsEngine, ResultsOfTheRouting) {
  // Null results: nothing to do. An empty string: not a header.
  EXPECT_TRUE(SettingsValidate(nullptr));
  firmware.results = u"";
  EXPECT_FALSE(SettingsValidate(nullptr));
  firmware.results = bothStorages();
  // One status serves both entry points: the request below goes through ExtractConfig, the null
  // one through ExportConfig.
  firmware.extractStatus = EFI_NOT_FOUND;
  EXPECT_FALSE(SettingsSetToDefaults(u"GUID=", 0));
  EXPECT_FALSE(SettingsValidate(nullptr));
  EXPECT_TRUE(firmware.altConfigCalls.empty());
}

TEST_F(SettingsEngine, MissingProtocolGivesFalse) {
  firmware.results = bothStorages();
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = gHiiConfigRouting;
  gHiiConfigRouting = nullptr;
  EXPECT_FALSE(SettingsValidate(nullptr));
  // The routing is put back first so that the second check fails for the missing database alone.
  // The database global is left null here, as the fixture's destructor restores it.
  gHiiConfigRouting = routing;
  gHiiDatabase = nullptr;
  EXPECT_FALSE(SettingsValidate(nullptr));
  EXPECT_EQ(firmware.exportConfigs, 0u);
}

struct FailureCase {
  const char *name;
  // Runs after the working setup and changes one thing in it, so a false result comes from that
  // change. The lambdas below capture nothing, which lets them convert to this pointer type.
  void (*arrange)(Firmware &);
};

void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

// The base fixture already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SettingsEndsTheWalk : public SettingsEngine, public testing::WithParamInterface<FailureCase> {};

TEST_P(SettingsEndsTheWalk, WithFalseBeforeAnyStorageIsActedOn) {
  firmware.results = bothStorages();
  // Only Cfg, the first storage, needs an answer: each failure must end the walk there, before
  // GetAltConfig is called.
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0501", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  GetParam().arrange(firmware);
  EXPECT_FALSE(SettingsSetToDefaults(nullptr, 0));
  EXPECT_TRUE(firmware.altConfigCalls.empty());
  EXPECT_TRUE(firmware.routed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SettingsApplyAction, SettingsEndsTheWalk,
    testing::Values(FailureCase{"NoHiiHandles", [](Firmware &f) { f.registered.clear(); }},
                    FailureCase{"FirstExportNotBufferTooSmall", [](Firmware &f) { f.firstExport = EFI_SUCCESS; }},
                    FailureCase{"FirstExportFails", [](Firmware &f) { f.firstExport = EFI_NOT_FOUND; }},
                    FailureCase{"SecondExportFails", [](Firmware &f) { f.secondExport = EFI_DEVICE_ERROR; }},
                    // A device path that no handle carries.
                    FailureCase{"OwnerNotFound",
                                [](Firmware &f) {
                                  f.results = kCfg.header().substr(0, 60) + hex(vendorPath(0xD1)) +
                                              u"&OFFSET=0&WIDTH=1&VALUE=0";
                                }}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// ---- Headers refused --------------------------------------------------------------------
struct HeaderCase {
  const char *name;
  std::u16string results;
};

void PrintTo(const HeaderCase &c, std::ostream *out) { *out << c.name; }

class SettingsBadHeader : public SettingsEngine, public testing::WithParamInterface<HeaderCase> {};

// Each refused before the storage is looked up: the routing is asked for
// nothing more and nothing is read past the decoded fields.
TEST_P(SettingsBadHeader, IsRefusedBeforeTheOwnerIsLookedUp) {
  firmware.results = GetParam().results;
  // A response is ready for Cfg, so a bad header accepted by mistake would go on to a recorded
  // call instead of failing later for another reason.
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0501", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  EXPECT_FALSE(SettingsSetToDefaults(nullptr, 0));
  EXPECT_TRUE(firmware.altConfigCalls.empty());
  // With no export made, the refusal came while the header was being decoded and not from a failed
  // package list lookup.
  EXPECT_EQ(firmware.exports, 0u);
}

// "GUID=" and 32 digits make 37 characters, so cutting this to 36 below leaves 31 digits.
const std::u16string kCfgGuidField = u"GUID=" + hex(kCfgGuid);
const std::u16string kCfgPathField = u"&PATH=" + hex(kCfg.path);

// The path cases each break one rule of the node walk. Dropping the last four bytes leaves the
// 20-byte vendor node with no end node after it. A node of length two is shorter than its own
// four-byte header, so stepping by it would land in the middle of that header.
INSTANTIATE_TEST_SUITE_P(
    SettingsApplyAction, SettingsBadHeader,
    testing::Values(HeaderCase{"NotAGuidKeyword", u"GUIX=" + kCfg.header().substr(5)},
                    HeaderCase{"GuidKeywordLater", u"&" + kCfg.header()},
                    // 31 digits of a storage that is otherwise found.
                    HeaderCase{"GuidOf31Digits", kCfgGuidField.substr(0, 36) + u"&NAME=004300660067" + kCfgPathField},
                    HeaderCase{"NoName", kCfgGuidField + kCfgPathField},
                    HeaderCase{"NoPath", kCfgGuidField + u"&NAME=004300660067&OFFSET=0&WIDTH=1&VALUE=0"},
                    HeaderCase{"PathShorterThanAnEndNode", kCfgGuidField + u"&NAME=004300660067&PATH=7f"},
                    HeaderCase{"PathOfThreeBytes", kCfgGuidField + u"&NAME=004300660067&PATH=7fff04"},
                    // The vendor node says 20 bytes; 5 are there.
                    HeaderCase{"PathNodeRunsPastItsBytes", kCfgGuidField + u"&NAME=004300660067&PATH=0104140000"},
                    HeaderCase{"PathWithoutItsEndNode", kCfgGuidField + u"&NAME=004300660067&PATH=" +
                                                            hex(Bytes(kCfg.path.begin(), kCfg.path.end() - 4))},
                    HeaderCase{"PathNodeOfLengthTwo", kCfgGuidField + u"&NAME=004300660067&PATH=010102007fff0400"}),
    [](const testing::TestParamInfo<HeaderCase> &info) { return std::string(info.param.name); });

// ---- Pool exhaustion --------------------------------------------------------------------
// Each allocation of the engine's own (not the routing's) failing in turn.
TEST_F(SettingsEngine, EachFailedAllocationGivesFalseWithNothingLeft) {
  firmware.results = bothStorages();
  answer(kCfg, u"&OFFSET=0&WIDTH=2&VALUE=0501", u"&OFFSET=0&WIDTH=2&VALUE=0100");
  answer(kNet, u"&OFFSET=0&WIDTH=1&VALUE=1", u"&OFFSET=0&WIDTH=1&VALUE=0");
  unsigned failing = 1;
  // Round n makes the engine's nth allocation fail and expects false with nothing left over. The
  // loop ends at the first round that has fewer than n allocations, where the call succeeds: with
  // 22 allocations, that is round 23.
  for (;; failing++) {
    SCOPED_TRACE(failing);
    size_t live = pool.liveAllocations();
    unsigned seen = 0;
    pool.platform().memory().faults().failIf = [&](const sim::Allocation &) {
      // The flag is tested first, so the routing's allocations neither fail nor advance the count.
      return !gInFirmware && ++seen == failing;
    };
    bool result = SettingsValidate(nullptr);
    EXPECT_EQ(pool.liveAllocations(), live);
    if (seen < failing) {
      EXPECT_TRUE(result) << "no allocation failed";
      break;
    }
    EXPECT_FALSE(result);
    // A bound on the rounds, in case the engine never gets through without reaching the failing
    // allocation.
    ASSERT_LT(failing, 200u);
  }
  // The callback refers to `seen`, which ended with the loop's last round, so it must be removed
  // before anything else allocates.
  pool.platform().memory().faults().failIf = nullptr;
  // For each storage: GUID, name and path, the handle list, the package
  // list, the image and the head, three numbers and a block for each
  // element (Cfg one, Net one).
  EXPECT_EQ(failing - 1, 2 * (3 + 1 + 1 + 2 + 4));
}

// ---- One storage's response -------------------------------------------------------------
struct ResponseCase {
  const char *name;
  std::u16string response;
  EFI_STATUS status;
};

void PrintTo(const ResponseCase &c, std::ostream *out) { *out << c.name; }

class SettingsResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(SettingsResponse, ChecksABufferResponseAgainstThePackageList) {
  // This suite does not use the SettingsEngine fixture: SettingsValidateResponse is given the
  // response and the package list directly, so it needs only a pool and its own leak check.
  UnitPool pool;
  size_t baseline = pool.liveAllocations();
  test::ExactBytes list(kCfg.packageList);
  const EFI_GUID *guid = reinterpret_cast<const EFI_GUID *>(kCfgGuid.data());
  EXPECT_EQ(SettingsValidateResponse(reinterpret_cast<const CHAR16 *>(GetParam().response.c_str()), list.data(),
                                     list.size(), guid, u"Cfg", nullptr),
            GetParam().status);
  EXPECT_EQ(pool.liveAllocations(), baseline);
}

// 0a00 is numeric 10 with the checkbox clear, and 0b00 is numeric 11, one too many. A question is
// checked only if a block covers it: with width 1 the block ends before the numeric at offset 1,
// and the ff above the checkbox's 01 does not count. No elements at all is a success, but an
// element without VALUE is an error.
INSTANTIATE_TEST_SUITE_P(
    SettingsValidateResponse, SettingsResponse,
    testing::Values(ResponseCase{"Good", kCfg.header() + u"&OFFSET=0&WIDTH=2&VALUE=0a00", EFI_SUCCESS},
                    ResponseCase{"NumericAboveMaximum", kCfg.header() + u"&OFFSET=0&WIDTH=2&VALUE=0b00",
                                 EFI_INVALID_PARAMETER},
                    ResponseCase{"CheckBoxTwo", kCfg.header() + u"&OFFSET=0&WIDTH=1&VALUE=2", EFI_INVALID_PARAMETER},
                    // The numeric lies outside the only block.
                    ResponseCase{"OnlyTheCheckBox", kCfg.header() + u"&OFFSET=0&WIDTH=1&VALUE=ff01", EFI_SUCCESS},
                    ResponseCase{"ElementWithoutValue", kCfg.header() + u"&OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER},
                    ResponseCase{"HeaderOnly", kCfg.header(), EFI_SUCCESS},
                    ResponseCase{"NeitherOffsetNorPath", u"GUID=&NAME=", EFI_INVALID_PARAMETER}),
    [](const testing::TestParamInfo<ResponseCase> &info) { return std::string(info.param.name); });

// The ampersand after PATH decides, whatever follows it: nothing at all, or a name and value pair
// such as Speed=5. Ampersands before PATH do not count, and PATH may be empty or come first in the
// text.
TEST(ConfigHasElements, OnlyWithAnAmpersandAfterPath) {
  EXPECT_FALSE(ConfigHasElements(u""));
  EXPECT_FALSE(ConfigHasElements(u"GUID=00&NAME=00"));
  EXPECT_FALSE(ConfigHasElements(u"GUID=00&NAME=00&PATH=7fff0400"));
  EXPECT_TRUE(ConfigHasElements(u"GUID=00&NAME=00&PATH=7fff0400&"));
  EXPECT_TRUE(ConfigHasElements(u"PATH=&OFFSET=0&WIDTH=1&VALUE=0"));
  EXPECT_TRUE(ConfigHasElements(u"GUID=00&NAME=00&PATH=7fff0400&Speed=5"));
}

}  // namespace
