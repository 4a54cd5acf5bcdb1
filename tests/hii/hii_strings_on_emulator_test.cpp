// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII routines against the emulated HII database and string protocol: a
// package list registered from two arrays comes back byte for byte, and a
// small sample package's strings are fetched in each of its four languages,
// with the statuses of a string a language lacks and of one none has.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hii/hii_strings.h"
#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "support/hii_lists.h"
#include "support/sim_test_support.h"

namespace {

using test::Bytes;
using test::le32;
using test::operator+;
using test::hii::skip1;
using test::hii::skip2;
using test::hii::stringPackage;
using test::hii::ucs2;
const Bytes kEnd = test::hii::endBlock();
Bytes ascii(const std::string &s) { return Bytes(s.begin(), s.end()) + Bytes{0}; }

// A package array: its total size, then its packages.
Bytes packageArray(const Bytes &packages) { return le32(uint32_t(packages.size() + 4)) + packages; }

// Ids 1 to 3: the language's name, a port and a mode. zh-TW has no port,
// ja-JP neither port nor mode; no language has id 4.
const Bytes kEnUs = stringPackage("en-US", ucs2(u"English") + ucs2(u"Serial port") + ucs2(u"Mode") + kEnd);
const Bytes kFrFr = stringPackage("fr-FR", ucs2(u"Fran\u00E7ais") + ucs2(u"Port s\u00E9rie") + ucs2(u"Mode") + kEnd);
const Bytes kZhTw = stringPackage("zh-TW", ucs2(u"\u4E2D\u6587") + skip1(1) + ucs2(u"\u6A21\u5F0F") + kEnd);
const Bytes kJaJp = stringPackage("ja-JP", ucs2(u"\u65E5\u672C\u8A9E") + skip2(2) + kEnd);
const Bytes kStrings = packageArray(kEnUs + kFrFr + kZhTw + kJaJp);
// A forms package holding one form set opcode (0x0E, 23 bytes with the
// scope bit: GUID, title 1, help 1, flags 0, no class GUID) and its end
// (0x29).
const Bytes kSetupGuidBytes = {0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41,
                               0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB};
const Bytes kFormOpcodes =
    Bytes{0x0E, 0x97} + kSetupGuidBytes + test::le16(1) + test::le16(1) + Bytes{0x00} + Bytes{0x29, 0x02};
const Bytes kForms = packageArray(le32(uint32_t(4 + kFormOpcodes.size()) | 0x02000000u) + kFormOpcodes);

const EFI_GUID kListGuid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
const EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

class EmulatedHii : public testing::Test {
 protected:
  void SetUp() override {
    FirmwareServicesConstructor(nullptr, platform.systemTable());
    RuntimeServicesConstructor(platform.systemTable());
    HiiProtocolsConstructor();
    ASSERT_NE(gHiiDatabase, nullptr);
    ASSERT_NE(gHiiString, nullptr);
  }
  void TearDown() override {
    gHiiDatabase = nullptr;
    gHiiString = nullptr;
    gHiiConfigRouting = nullptr;
    gHiiFont = nullptr;
    gHiiImage = nullptr;
  }
  EFI_HII_HANDLE registerSample() {
    const VOID *arrays[] = {kStrings.data(), kForms.data(), nullptr};
    return HiiPackageListRegister(&kListGuid, nullptr, arrays);
  }
  void setPlatformLang(const std::string &code) { nv.set(u"PlatformLang", kGlobal, 0x7, ascii(code)); }
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
};

TEST_F(EmulatedHii, TwoArraysRegisterAsOneListThatExportsUnchanged) {
  EFI_HII_HANDLE handle = registerSample();
  ASSERT_NE(handle, nullptr);
  UINTN size = 0;
  ASSERT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  Bytes exported(size);
  ASSERT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, handle, &size,
                                             reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data())),
            EFI_SUCCESS);
  Bytes packages = kEnUs + kFrFr + kZhTw + kJaJp + Bytes(kForms.begin() + 4, kForms.end());
  uint32_t length = uint32_t(20 + packages.size() + 4);
  EXPECT_EQ(exported, kSetupGuidBytes + le32(length) + packages + le32(0xDF000004));  // end: 04 00 00 DF

  EFI_HII_HANDLE *handles = HiiHandleListAll();
  ASSERT_NE(handles, nullptr);
  EXPECT_EQ(handles[0], handle);
  EXPECT_EQ(handles[1], nullptr);
  PoolFree(handles);
}

TEST_F(EmulatedHii, LanguagesInPackageOrder) {
  EFI_HII_HANDLE handle = registerSample();
  ASSERT_NE(handle, nullptr);
  CHAR8 *languages = HiiLanguagesGet(handle);
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(std::string(languages), "en-US;fr-FR;zh-TW;ja-JP");
  PoolFree(languages);
}

struct StringCase {
  const char *language;
  EFI_STRING_ID id;
  EFI_STATUS status;     // of the string protocol's GetString
  const char16_t *text;  // what HiiStringGet gives with PlatformLang = language; null: nothing
};

TEST_F(EmulatedHii, StringsInEachLanguage) {
  EFI_HII_HANDLE handle = registerSample();
  ASSERT_NE(handle, nullptr);
  const StringCase cases[] = {
      {"en-US", 1, EFI_SUCCESS, u"English"},
      {"en-US", 2, EFI_SUCCESS, u"Serial port"},
      {"fr-FR", 1, EFI_SUCCESS, u"Fran\u00E7ais"},
      {"fr-FR", 2, EFI_SUCCESS, u"Port s\u00E9rie"},
      {"zh-TW", 1, EFI_SUCCESS, u"\u4E2D\u6587"},
      {"zh-TW", 3, EFI_SUCCESS, u"\u6A21\u5F0F"},
      {"ja-JP", 1, EFI_SUCCESS, u"\u65E5\u672C\u8A9E"},
      // Skipped in the language's package, present in others.
      {"zh-TW", 2, EFI_INVALID_LANGUAGE, nullptr},
      {"ja-JP", 3, EFI_INVALID_LANGUAGE, nullptr},
      // No language has it.
      {"en-US", 4, EFI_NOT_FOUND, nullptr},
      {"ja-JP", 4, EFI_NOT_FOUND, nullptr},
  };
  for (const StringCase &c : cases) {
    SCOPED_TRACE(std::string(c.language) + " id " + std::to_string(c.id));
    UINTN size = 0;
    CHAR16 scratch = 0;
    EFI_STATUS status = gHiiString->GetString(gHiiString, c.language, handle, c.id, &scratch, &size, nullptr);
    EXPECT_EQ(status, c.status == EFI_SUCCESS ? EFI_BUFFER_TOO_SMALL : c.status) << sim::statusName(status);

    setPlatformLang(c.language);
    size_t liveBefore = platform.memory().live().size();
    CHAR16 *text = HiiStringGet(handle, c.id);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::u16string(text), c.text);
      PoolFree(text);
    }
    EXPECT_EQ(platform.memory().live().size(), liveBefore);
  }
}

// A platform language the list does not offer falls back to its first.
TEST_F(EmulatedHii, UnofferedPlatformLanguageGivesTheFirstLanguage) {
  EFI_HII_HANDLE handle = registerSample();
  ASSERT_NE(handle, nullptr);
  setPlatformLang("de-DE");
  CHAR16 *text = HiiStringGet(handle, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Serial port");
  PoolFree(text);
}

// The platform's language variables as a boot sets them: PlatformLang from
// the run's choice or en-US, PlatformLangCodes the four languages; each
// read gives the text, its terminator and the two zero bytes after it.
TEST(EmulatedPlatformLanguage, GlobalVariablesReadAsTheBootSetThem) {
  struct Case {
    std::optional<std::string> chosen;
    const char16_t *variable;
    std::string value;
  } cases[] = {
      {std::nullopt, u"PlatformLang", "en-US"},
      {"zh-TW", u"PlatformLang", "zh-TW"},
      {std::nullopt, u"PlatformLangCodes", "en-US;fr-FR;zh-TW;ja-JP"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    sim::NvStore nv;
    sim::BoardConfig board;
    board.platformLang = c.chosen;
    sim::Platform platform{board, &nv};
    FirmwareServicesConstructor(nullptr, platform.systemTable());
    RuntimeServicesConstructor(platform.systemTable());
    VOID *value = nullptr;
    ASSERT_EQ(GlobalVariableReadAlloc((const CHAR16 *)c.variable, &value), EFI_SUCCESS);
    ASSERT_NE(value, nullptr);
    const sim::Allocation *block = platform.memory().find(value);
    ASSERT_NE(block, nullptr);
    const uint8_t *bytes = static_cast<const uint8_t *>(value);
    EXPECT_EQ(Bytes(bytes, bytes + block->size), ascii(c.value) + Bytes(2, 0));
    PoolFree(value);
  }
}

}  // namespace
