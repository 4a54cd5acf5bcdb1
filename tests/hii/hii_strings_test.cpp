// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII routines' dealings with the database and string protocols, over a
// small recording stand-in for the two protocols: the bytes of a registered
// list, the sizes each service is given, what a short or unterminated answer
// leads to, and that every buffer but the result is released.
#include "hii/hii_strings.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "support/byte_builder.h"
#include "support/sim_test_support.h"

namespace {

using test::Bytes;
using test::operator+;

EFI_HII_HANDLE handleNo(uintptr_t n) { return reinterpret_cast<EFI_HII_HANDLE>(0x7000 + n); }

// What the stand-in answers and what it was asked.
struct Recorder {
  // NewPackageList
  EFI_STATUS newStatus = EFI_SUCCESS;
  unsigned newCalls = 0;
  Bytes list;
  EFI_HANDLE driverHandle = nullptr;
  // ListPackageLists: the handles, and the size it reports (0: the handles').
  std::vector<EFI_HII_HANDLE> handles;
  UINTN reportedListSize = 0;
  EFI_STATUS secondListStatus = EFI_SUCCESS;
  std::vector<UINTN> listSizesGiven;
  // GetLanguages: the bytes it reports, a terminator only if they hold one.
  std::string languages;
  // GetString: the text in every language, the second call's status.
  std::u16string text = u"Text";
  EFI_STATUS secondStringStatus = EFI_SUCCESS;
  std::vector<std::string> stringLanguages;
};
Recorder *gRecorder;

EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *list,
                                 EFI_HANDLE driver, EFI_HII_HANDLE *handle) {
  gRecorder->newCalls++;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const uint8_t *>(list) + 16, 4);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(list);
  gRecorder->list.assign(bytes, bytes + length);
  gRecorder->driverHandle = driver;
  *handle = handleNo(1);
  return gRecorder->newStatus;
}

EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *, UINT8 type, const EFI_GUID *guid, UINTN *size,
                                   EFI_HII_HANDLE *buffer) {
  EXPECT_EQ(type, 0);  // every type
  EXPECT_EQ(guid, nullptr);
  gRecorder->listSizesGiven.push_back(*size);
  UINTN needed = gRecorder->reportedListSize != 0 ? gRecorder->reportedListSize
                                                  : gRecorder->handles.size() * sizeof(EFI_HII_HANDLE);
  if (needed == 0) {
    return EFI_NOT_FOUND;
  }
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (EFI_ERROR(gRecorder->secondListStatus)) {
    return gRecorder->secondListStatus;
  }
  std::memcpy(buffer, gRecorder->handles.data(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE handle, CHAR8 *languages, UINTN *size) {
  if (handle != handleNo(1)) {
    return EFI_NOT_FOUND;
  }
  if (*size < gRecorder->languages.size()) {
    *size = gRecorder->languages.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(languages, gRecorder->languages.data(), gRecorder->languages.size());
  *size = gRecorder->languages.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *language, EFI_HII_HANDLE, EFI_STRING_ID,
                            EFI_STRING string, UINTN *size, EFI_FONT_INFO **font) {
  EXPECT_EQ(font, nullptr);
  gRecorder->stringLanguages.push_back(language);
  UINTN needed = (gRecorder->text.size() + 1) * 2;
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(string, gRecorder->text.c_str(), needed);
  return gRecorder->secondStringStatus;
}

class HiiRoutines : public testing::Test {
 protected:
  void SetUp() override {
    FirmwareServicesConstructor(nullptr, platform.systemTable());
    RuntimeServicesConstructor(platform.systemTable());
    database.NewPackageList = NewPackageList;
    database.ListPackageLists = ListPackageLists;
    strings.GetLanguages = GetLanguages;
    strings.GetString = GetString;
    gRecorder = &recorder;
    gHiiDatabase = &database;
    gHiiString = &strings;
    liveBefore = platform.memory().live().size();
  }
  void TearDown() override {
    gHiiDatabase = nullptr;
    gHiiString = nullptr;
    gRecorder = nullptr;
  }
  // Fails every pool allocation from now on, or none.
  void failAllocations(bool fail = true) {
    platform.memory().faults().failIf = [fail](const sim::Allocation &) { return fail; };
  }
  // Nothing the routine took is left but its result.
  void expectOnlyLive(unsigned results) { EXPECT_EQ(platform.memory().live().size(), liveBefore + results); }
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
  Recorder recorder;
  EFI_HII_DATABASE_PROTOCOL database{};
  EFI_HII_STRING_PROTOCOL strings{};
  size_t liveBefore = 0;
};

// ---- HiiPackageListRegister ---------------------------------------------------------
const EFI_GUID kListGuid = {0x03020100, 0x0504, 0x0706, {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}};
const Bytes kListGuidBytes = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
// Two packages of 8 and 6 bytes (a string and a form header with a few
// bytes of payload), each in an array of its own.
const Bytes kPackageA = {0x08, 0x00, 0x00, 0x04, 0xA1, 0xA2, 0xA3, 0xA4};
const Bytes kPackageB = {0x06, 0x00, 0x00, 0x02, 0xB1, 0xB2};

TEST_F(HiiRoutines, RegisteredListIsHeaderPackagesAndEnd) {
  Bytes first = test::le32(12) + kPackageA;
  Bytes second = test::le32(10) + kPackageB;
  const VOID *arrays[] = {first.data(), second.data(), nullptr};
  EFI_HANDLE driver = reinterpret_cast<EFI_HANDLE>(0x5150);

  EXPECT_EQ(HiiPackageListRegister(&kListGuid, driver, arrays), handleNo(1));
  // 20 + 8 + 6 + 4 bytes; the end package is 04 00 00 DF.
  EXPECT_EQ(recorder.list, kListGuidBytes + test::le32(38) + kPackageA + kPackageB + test::le32(0xDF000004));
  EXPECT_EQ(recorder.driverHandle, driver);
  expectOnlyLive(0);
}

TEST_F(HiiRoutines, RegistrationRefusals) {
  Bytes packages = test::le32(12) + kPackageA;
  Bytes empty = test::le32(4);
  Bytes shortSize = test::le32(2) + kPackageA;  // a size below its own four bytes
  // Together more than one list's 32-bit length can count; only the size
  // words are there, so a copy would read far past them.
  Bytes huge1 = test::le32(0x80000000u);
  Bytes huge2 = test::le32(0x7FFFFFF0u);
  struct Case {
    const char *name;
    std::vector<const VOID *> arrays;
    EFI_STATUS newStatus;
    bool noMemory;
    unsigned newCalls;
  } cases[] = {
      {"NoArrays", {}, EFI_SUCCESS, false, 0},
      {"OnlyEmptyArrays", {empty.data(), empty.data()}, EFI_SUCCESS, false, 0},
      {"SizeWordBelowFour", {packages.data(), shortSize.data()}, EFI_SUCCESS, false, 0},
      {"TooLargeForOneList", {huge1.data(), huge2.data()}, EFI_SUCCESS, false, 0},
      {"NoMemory", {packages.data()}, EFI_SUCCESS, true, 0},
      {"DatabaseRefuses", {packages.data()}, EFI_INVALID_PARAMETER, false, 1},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrays.push_back(nullptr);
    recorder.newStatus = c.newStatus;
    recorder.newCalls = 0;
    failAllocations(c.noMemory);
    EXPECT_EQ(HiiPackageListRegister(&kListGuid, nullptr, c.arrays.data()), nullptr);
    EXPECT_EQ(recorder.newCalls, c.newCalls);
    expectOnlyLive(0);
  }
}

// ---- HiiHandleListAll -----------------------------------------------------------------
TEST_F(HiiRoutines, HandleListEndsWithANullEntry) {
  recorder.handles = {handleNo(1), handleNo(2), handleNo(3)};
  EFI_HII_HANDLE *handles = HiiHandleListAll();
  ASSERT_NE(handles, nullptr);
  EXPECT_EQ(handles[0], handleNo(1));
  EXPECT_EQ(handles[1], handleNo(2));
  EXPECT_EQ(handles[2], handleNo(3));
  EXPECT_EQ(handles[3], nullptr);
  // The database is offered only the size it asked for, never the slot of
  // the null entry.
  EXPECT_EQ(recorder.listSizesGiven, (std::vector<UINTN>{0, 24}));
  PoolFree(handles);
  expectOnlyLive(0);
}

TEST_F(HiiRoutines, HandleListFailures) {
  struct Case {
    const char *name;
    std::vector<EFI_HII_HANDLE> handles;
    EFI_STATUS secondStatus;
    bool noMemory;
  } cases[] = {
      {"NothingRegistered", {}, EFI_SUCCESS, false},
      {"NoMemory", {handleNo(1)}, EFI_SUCCESS, true},
      {"SecondListingFails", {handleNo(1)}, EFI_DEVICE_ERROR, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.handles = c.handles;
    recorder.secondListStatus = c.secondStatus;
    failAllocations(c.noMemory);
    EXPECT_EQ(HiiHandleListAll(), nullptr);
    expectOnlyLive(0);
  }
}

// A size that is not a whole number of handles: walking the result to its
// null entry stays inside the block.
TEST_F(HiiRoutines, HandleListOfAPartialSizeStillEndsInsideItsBlock) {
  recorder.handles = {handleNo(1), handleNo(2)};
  recorder.reportedListSize = 12;
  EFI_HII_HANDLE *handles = HiiHandleListAll();
  ASSERT_NE(handles, nullptr);
  EXPECT_EQ(handles[0], handleNo(1));
  size_t count = 0;
  while (platform.memory().contains(&handles[count], sizeof(EFI_HII_HANDLE)) && handles[count] != nullptr) {
    count++;
  }
  EXPECT_TRUE(platform.memory().contains(&handles[count], sizeof(EFI_HII_HANDLE)));
  PoolFree(handles);
}

// ---- HiiLanguagesGet --------------------------------------------------------------------
TEST_F(HiiRoutines, LanguagesAreTextEvenWhenTheServiceLeavesNoTerminator) {
  struct Case {
    const char *name;
    std::string reported;
    const char *languages;
  } cases[] = {
      {"Terminated", std::string("en-US;fr-FR\0", 12), "en-US;fr-FR"},
      {"Unterminated", "en-US;fr-FR", "en-US;fr-FR"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.languages = c.reported;
    CHAR8 *languages = HiiLanguagesGet(handleNo(1));
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(std::string(languages), c.languages);
    PoolFree(languages);
    expectOnlyLive(0);
  }
}

TEST_F(HiiRoutines, LanguagesFailures) {
  recorder.languages = "en-US";
  EXPECT_EQ(HiiLanguagesGet(handleNo(9)), nullptr);  // not registered
  failAllocations();
  EXPECT_EQ(HiiLanguagesGet(handleNo(1)), nullptr);
  expectOnlyLive(0);
}

// ---- HiiStringGet -------------------------------------------------------------------------
const EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

TEST_F(HiiRoutines, StringAskedInTheBestLanguage) {
  struct Case {
    const char *name;
    const char *supported;                    // reported with no terminator
    std::optional<std::string> platformLang;  // stored with no terminator
    const char *asked;
  } cases[] = {
      {"PlatformLanguage", "en-US;fr-FR", "fr-FR", "fr-FR"},
      {"NoPlatformLanguage", "en-US;fr-FR", std::nullopt, "en-US"},
      {"UnsupportedPlatformLanguage", "en-US;fr-FR", "de-DE", "en-US"},
      {"LanguageOnly", "en-US;fr-FR", "fr", "fr-FR"},
      {"LaterEntry", "zh-TW;ja-JP", "ja-JP", "ja-JP"},
      {"ListWithEmptyEntries", ";;ja-JP;en-US", std::nullopt, "ja-JP"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.languages = c.supported;
    recorder.stringLanguages.clear();
    if (c.platformLang) {
      nv.set(u"PlatformLang", kGlobal, 0x7, Bytes(c.platformLang->begin(), c.platformLang->end()));
    } else {
      nv.erase(u"PlatformLang", kGlobal);
    }
    CHAR16 *text = HiiStringGet(handleNo(1), 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Text");
    EXPECT_EQ(recorder.stringLanguages, (std::vector<std::string>{c.asked, c.asked}));
    PoolFree(text);
    expectOnlyLive(0);
  }
}

// The second GetString: a string reported as not in the language asked
// comes back as the service filled it; any other error gives null.
TEST_F(HiiRoutines, SecondStringCallStatus) {
  recorder.languages = "en-US";
  struct Case {
    EFI_STATUS status;
    bool returned;
  } cases[] = {{EFI_SUCCESS, true}, {EFI_INVALID_LANGUAGE, true}, {EFI_NOT_FOUND, false}, {EFI_DEVICE_ERROR, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(sim::statusName(c.status));
    recorder.secondStringStatus = c.status;
    CHAR16 *text = HiiStringGet(handleNo(1), 2);
    EXPECT_EQ(text != nullptr, c.returned);
    if (text != nullptr) {
      EXPECT_EQ(std::u16string(text), u"Text");
      PoolFree(text);
    }
    expectOnlyLive(0);
  }
}

TEST_F(HiiRoutines, StringFailuresReleaseEverything) {
  recorder.languages = "en-US;fr-FR";
  nv.set(u"PlatformLang", kGlobal, 0x7, {'f', 'r', '-', 'F', 'R', 0});
  EXPECT_EQ(HiiStringGet(handleNo(9), 1), nullptr);  // no languages
  // Each allocation in turn fails: languages, platform language, the
  // string (the best language is chosen in the languages' own buffer).
  for (unsigned nth = 1; nth <= 3; nth++) {
    SCOPED_TRACE(nth);
    unsigned seen = 0;
    platform.memory().faults().failIf = [&](const sim::Allocation &) { return ++seen == nth; };
    CHAR16 *text = HiiStringGet(handleNo(1), 1);
    // A missing platform language only changes the language chosen.
    EXPECT_EQ(text != nullptr, nth == 2);
    if (text != nullptr) PoolFree(text);
    expectOnlyLive(0);
  }
}

TEST_F(HiiRoutines, AbsentProtocolsGiveNull) {
  gHiiDatabase = nullptr;
  gHiiString = nullptr;
  Bytes packages = test::le32(12) + kPackageA;
  const VOID *arrays[] = {packages.data(), nullptr};
  EXPECT_EQ(HiiPackageListRegister(&kListGuid, nullptr, arrays), nullptr);
  EXPECT_EQ(HiiHandleListAll(), nullptr);
  EXPECT_EQ(HiiLanguagesGet(handleNo(1)), nullptr);
  EXPECT_EQ(HiiStringGet(handleNo(1), 1), nullptr);
  expectOnlyLive(0);
}

}  // namespace
