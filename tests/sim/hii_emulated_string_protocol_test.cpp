// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated HII string protocol over a registered sample list in four
// languages, called through the interface a driver locates: strings in
// each language, ids a language lacks (EFI_INVALID_LANGUAGE) or that none
// has (EFI_NOT_FOUND), the sizes it reports, the languages it lists, and
// the string blocks it decodes. Then the platform's PlatformLang and
// PlatformLangCodes variables, by default, over a stored value, and kept
// in marlowbeck-sim's NV file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/firmware/nv_store.h"
#include "sim/hii/hii_database.h"
#include "sim/platform.h"
#include "support/hii_lists.h"
#include "support/sim_test_support.h"

namespace {

using namespace test::hii;

// Every list in these tests carries this one GUID, even the twelve registered side by side below,
// so only the returned handle tells one list from another.
const EFI_GUID kListGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The sample: en-US ids 1-3; fr-FR ids 1-2, 3 skipped, 4; zh-TW id 1,
// then 2 and 3 skipped; ja-JP ids 1-3.
Bytes sampleList() {
  // No id is written down here: each block takes the next one, counted afresh in every package. In
  // fr-FR the two first strings take 1 and 2, skip1(1) passes over 3, and "Quatre" lands on 4. The
  // last package holds no strings, so it must add nothing to the languages listed.
  return packageList(
      kListGuid,
      {stringPackage("en-US", ucs2(u"English") + ucs2(u"Hello") + ucs2(u"Port A") + endBlock()),
       stringPackage("fr-FR", ucs2(u"Fran\u00E7ais") + ucs2(u"Bonjour") + skip1(1) + ucs2(u"Quatre") + endBlock()),
       stringPackage("zh-TW", ucs2(u"\uFFF1\u4E2D\u6587\uFFF0") + skip2(2) + endBlock()),
       stringPackage("ja-JP", ucs2(u"\u65E5\u672C\u8A9E") + ucs2(u"\u3053\u3093\u306B\u3061\u306F") +
                                  ucs2(u"\u30DD\u30FC\u30C8A") + endBlock()),
       package(0x02, {0x0E, 0xA7, 0x00, 0x00})});
}

// googletest builds a new fixture for each test, so every test starts with its own store, platform
// and sample list, and may update or remove that list freely.
class HiiStrings : public testing::Test {
 protected:
  // Both protocols are looked up before the list is added, because add() calls through db. A
  // failed EXPECT is recorded but does not stop the constructor.
  HiiStrings() {
    void *interface = nullptr;
    EXPECT_EQ(platform.locateProtocol(kHiiDatabaseProtocol, nullptr, &interface), EFI_SUCCESS);
    db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(interface);
    EXPECT_EQ(platform.locateProtocol(kHiiStringProtocol, nullptr, &interface), EFI_SUCCESS);
    strings = static_cast<EFI_HII_STRING_PROTOCOL *>(interface);
    handle = add(sampleList());
  }
  // Returns the handle the database gives the list, or null if the call fills none in. A refusal
  // fails the test and prints the database's own reason.
  EFI_HII_HANDLE add(const Bytes &list) {
    EFI_HII_HANDLE added = nullptr;
    EXPECT_EQ(
        db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr, &added),
        EFI_SUCCESS)
        << platform.hiiDatabase().lastRefusal();
    return added;
  }
  // GetString into a buffer of 64 characters.
  EFI_STATUS get(EFI_HII_HANDLE list, const char *language, EFI_STRING_ID id, std::u16string *text) {
    CHAR16 buffer[64] = {};
    // The size goes in as the buffer's capacity and comes out as the text's size. It counts bytes,
    // so it starts at 128 and not 64.
    UINTN size = sizeof buffer;
    EFI_STATUS status =
        strings->GetString(strings, reinterpret_cast<const CHAR8 *>(language), list, id, buffer, &size, nullptr);
    *text = EFI_ERROR(status) ? u"" : std::u16string(reinterpret_cast<const char16_t *>(buffer));
    // On success the size must cover the text and its NUL: "Hello" gives (5 + 1) * 2 = 12. The
    // text was cut at its first NUL, so a size that runs past that NUL fails too.
    if (!EFI_ERROR(status)) {
      EXPECT_EQ(size, (text->size() + 1) * 2);
    }
    return status;
  }
  // Gives the list's languages as one string separated by semicolons. The 64 bytes are ample for
  // these tests; the sample list needs 24.
  std::string languages(EFI_HII_HANDLE list) {
    CHAR8 buffer[64] = {};
    UINTN size = sizeof buffer;
    EXPECT_EQ(strings->GetLanguages(strings, list, buffer, &size), EFI_SUCCESS);
    return reinterpret_cast<const char *>(buffer);
  }

  // The store must stay declared before the platform, which takes its address: members are built
  // in this order and destroyed in reverse, so the store exists for the platform's whole life.
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_HII_STRING_PROTOCOL *strings = nullptr;
  EFI_HII_HANDLE handle = nullptr;
};

// Every list gives its own texts, whatever lists came before: lists whose
// string packages differ only in a character of one string, more of them
// than any few, registered twice over, the second time after the
// database is reset.
TEST_F(HiiStrings, EachListGivesItsOwnTextsWhateverCameBefore) {
  // Index 0 gives "Port A" and index 11 gives "Port L", so any two lists differ in a single
  // character of string 2.
  auto text = [](int i) { return u"Port " + std::u16string(1, static_cast<char16_t>(u'A' + i)); };
  auto list = [&](int i) {
    return packageList(kListGuid, {stringPackage("en-US", ucs2(u"English") + ucs2(text(i)) + endBlock())});
  };
  constexpr int kLists = 12;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::vector<EFI_HII_HANDLE> handles;
    for (int i = 0; i < kLists; i++) {
      // The bytes of list(i) are gone once this statement ends, so the reads below cannot lean on
      // the caller's buffer.
      handles.push_back(add(list(i)));
    }
    // The test compares before it decrements, so the body sees 11 down to 0. Reading in the
    // reverse of the order of registration means that a text left over from the list before would
    // show as a mismatch.
    for (int i = kLists; i-- > 0;) {
      std::u16string got;
      EXPECT_EQ(get(handles[i], "en-US", 2, &got), EFI_SUCCESS);
      EXPECT_EQ(got, text(i));
    }
    // The handles of this round are not used after the reset; the next round collects new ones.
    platform.hiiDatabase().reset();
  }
}

// One lookup in the sample list. For a failing status the text is empty, because get() hands back
// an empty string on any error.
struct StringCase {
  const char *name;
  const char *language;
  EFI_STRING_ID id;
  EFI_STATUS status;
  std::u16string text;
};

// googletest finds this overload through the type's namespace and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const StringCase &c, std::ostream *out) { *out << c.name; }

// The failing cases turn on whether any other language has the id. Id 4 in en-US is
// EFI_INVALID_LANGUAGE because fr-FR has a string 4, while id 5 is EFI_NOT_FOUND even for de-DE,
// since no package reaches it.
const StringCase kStringCases[] = {
    {"EnglishHello", "en-US", 2, EFI_SUCCESS, u"Hello"},
    {"EnglishName", "en-US", 1, EFI_SUCCESS, u"English"},
    {"FrenchHello", "fr-FR", 2, EFI_SUCCESS, u"Bonjour"},
    {"FrenchName", "fr-FR", 1, EFI_SUCCESS, u"Fran\u00E7ais"},
    {"FrenchAfterItsSkip", "fr-FR", 4, EFI_SUCCESS, u"Quatre"},
    {"ChineseName", "zh-TW", 1, EFI_SUCCESS, u"\uFFF1\u4E2D\u6587\uFFF0"},
    {"JapanesePort", "ja-JP", 3, EFI_SUCCESS, u"\u30DD\u30FC\u30C8A"},
    {"LanguageCaseIgnored", "EN-us", 2, EFI_SUCCESS, u"Hello"},
    {"ChineseSkipsHello", "zh-TW", 2, EFI_INVALID_LANGUAGE, u""},
    {"FrenchSkipsPort", "fr-FR", 3, EFI_INVALID_LANGUAGE, u""},
    {"EnglishEndsBeforeFour", "en-US", 4, EFI_INVALID_LANGUAGE, u""},
    {"NoGermanPackage", "de-DE", 1, EFI_INVALID_LANGUAGE, u""},
    {"PrefixIsNotALanguage", "en", 1, EFI_INVALID_LANGUAGE, u""},
    {"NoLanguageHasFive", "en-US", 5, EFI_NOT_FOUND, u""},
    {"NoLanguageHasFiveNorGerman", "de-DE", 5, EFI_NOT_FOUND, u""},
    {"IdZeroIsNoString", "en-US", 0, EFI_NOT_FOUND, u""},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one HiiStrings already has.
class GetString : public HiiStrings, public testing::WithParamInterface<StringCase> {};

TEST_P(GetString, GivesTheTextOrWhyNot) {
  std::u16string text;
  EXPECT_EQ(get(handle, GetParam().language, GetParam().id, &text), GetParam().status);
  EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, GetString, testing::ValuesIn(kStringCases),
                         [](const auto &info) { return std::string(info.param.name); });

// "Hello" and its NUL take 12 bytes.
TEST_F(HiiStrings, GetStringReportsTheSizeItNeeds) {
  const CHAR8 *english = reinterpret_cast<const CHAR8 *>("en-US");
  // A size of zero with no buffer is how a caller asks for the size it must allocate.
  UINTN size = 0;
  EXPECT_EQ(strings->GetString(strings, english, handle, 2, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 12u);
  CHAR16 buffer[6];
  // The fill pattern occurs nowhere in the text, so a write made by the refused call would show in
  // the first character.
  std::fill(std::begin(buffer), std::end(buffer), 0xEEEE);
  size = 11;
  EXPECT_EQ(strings->GetString(strings, english, handle, 2, buffer, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(buffer[0], 0xEEEE) << "nothing written into a buffer that is too small";
  // The pointer starts out non-null on purpose: the check for null below then proves that the call
  // itself cleared it.
  EFI_FONT_INFO *font = reinterpret_cast<EFI_FONT_INFO *>(buffer);
  size = 12;
  EXPECT_EQ(strings->GetString(strings, english, handle, 2, buffer, &size, &font), EFI_SUCCESS);
  // The length 6 is given on both sides so that the NUL is compared as well; without it, both
  // strings would end at the "o".
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buffer), 6), std::u16string(u"Hello\0", 6));
  EXPECT_EQ(font, nullptr) << "the emulator keeps no font information";

  EXPECT_EQ(strings->GetString(strings, nullptr, handle, 2, buffer, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(strings->GetString(strings, english, handle, 2, buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // With room for all 12 bytes, a null buffer is no longer a question about the size but an
  // invalid argument.
  size = 12;
  EXPECT_EQ(strings->GetString(strings, english, handle, 2, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  // The address of a local variable serves as a handle the database never gave out.
  int stranger = 0;
  EXPECT_EQ(strings->GetString(strings, english, &stranger, 2, buffer, &size, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiStrings, GetLanguagesListsThePrimaryLanguagesInOrder) {
  EXPECT_EQ(languages(handle), "en-US;fr-FR;zh-TW;ja-JP");
  UINTN size = 0;
  EXPECT_EQ(strings->GetLanguages(strings, handle, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  // Four codes of 5 characters, three semicolons and the NUL: 20 + 3 + 1 = 24. The buffer of 23
  // below is one byte short.
  EXPECT_EQ(size, 24u);
  CHAR8 small[23] = {};
  size = sizeof small;
  EXPECT_EQ(strings->GetLanguages(strings, handle, small, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(strings->GetLanguages(strings, handle, small, nullptr), EFI_INVALID_PARAMETER);
  // Here a null buffer is refused although 4 bytes would be too few anyway; only a size of zero
  // makes it a question about the size.
  size = 4;
  EXPECT_EQ(strings->GetLanguages(strings, handle, nullptr, &size), EFI_INVALID_PARAMETER);
  int stranger = 0;
  EXPECT_EQ(strings->GetLanguages(strings, &stranger, small, &size), EFI_NOT_FOUND);

  // A package's secondary languages are not primary ones; a language given
  // twice is listed once; a list without strings has none.
  EFI_HII_HANDLE other = add(packageList(kListGuid, {stringPackage("de-DE;de-AT", ucs2(u"Deutsch") + endBlock()),
                                                     stringPackage("de-DE", ucs2(u"zweites") + endBlock())}));
  EXPECT_EQ(languages(other), "de-DE");
  EXPECT_EQ(languages(add(packageList(kListGuid, {}))), "");
  CHAR8 secondary[16] = {};
  size = sizeof secondary;
  EXPECT_EQ(strings->GetSecondaryLanguages(strings, other, reinterpret_cast<const CHAR8 *>("de-DE"), secondary, &size),
            EFI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char *>(secondary), "de-AT");
  // fr-FR is in the sample list but not in this one, so the answer must come from the list the
  // handle names.
  EXPECT_EQ(strings->GetSecondaryLanguages(strings, other, reinterpret_cast<const CHAR8 *>("fr-FR"), secondary, &size),
            EFI_INVALID_LANGUAGE);
}

// Every block kind that holds strings, and the ones that only move the
// id count or hold none.
TEST_F(HiiStrings, BlocksGiveTheirIdsInOrder) {
  Bytes blocks = ucs2(u"one");                                            // 1
  blocks = blocks + Bytes{0x15, 0x07, 't', 0, 'w', 0, 'o', 0, 0, 0};      // 2, with a font id
  blocks = blocks + Bytes{0x16, 0x02, 0x00, 'a', 0, 0, 0, 'b', 0, 0, 0};  // 3 and 4
  // The bytes 0x06, 0x00 give the length of the whole block, counted from 0x31. A reader that
  // steps over it wrongly would misread every block after it.
  blocks = blocks + Bytes{0x31, 0x40, 0x06, 0x00, 0x01, 0x02};            // an extended (font) block: no id
  // The duplicate block names id 2 as its source but takes an id of its own, so the count moves on
  // to 5.
  blocks = blocks + Bytes{0x20, 0x02, 0x00};                              // 5, the text of 2
  blocks = blocks + Bytes{0x10, 'S', 'C', 'S', 'U', 0x00};                // 6, SCSU text
  blocks = blocks + skip2(2);                                             // 7 and 8 skipped
  blocks = blocks + Bytes{0x17, 0x07, 0x01, 0x00, 'n', 0, 0, 0};          // 9, several with a font
  blocks = blocks + endBlock();
  EFI_HII_HANDLE list = add(packageList(kListGuid, {stringPackage("en-US", blocks)}));
  const std::pair<EFI_STRING_ID, std::u16string> expected[] = {{1, u"one"}, {2, u"two"}, {3, u"a"},
                                                               {4, u"b"},   {5, u"two"}, {9, u"n"}};
  for (const auto &[id, text] : expected) {
    std::u16string found;
    EXPECT_EQ(get(list, "en-US", id, &found), EFI_SUCCESS) << id;
    EXPECT_EQ(found, text) << id;
  }
  std::u16string none;
  // Id 6 exists, so it is not reported as missing, and its block must still be stepped over for id
  // 9 to be found. Ids 7 and 10 give EFI_NOT_FOUND because en-US is the list's only language.
  EXPECT_EQ(get(list, "en-US", 6, &none), EFI_UNSUPPORTED) << "SCSU text is not decoded";
  EXPECT_EQ(get(list, "en-US", 7, &none), EFI_NOT_FOUND);
  EXPECT_EQ(get(list, "en-US", 10, &none), EFI_NOT_FOUND);
}

// The string service reads the database as it stands: an update's new
// strings show, a removed list has none.
TEST_F(HiiStrings, FollowsUpdatesAndRemovals) {
  const Bytes update = packageList(kListGuid, {stringPackage("it-IT", ucs2(u"Italiano") + endBlock())});
  ASSERT_EQ(db->UpdatePackageList(db, handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(update.data())),
            EFI_SUCCESS);
  std::u16string text;
  EXPECT_EQ(get(handle, "it-IT", 1, &text), EFI_SUCCESS);
  EXPECT_EQ(text, u"Italiano");
  EXPECT_EQ(get(handle, "en-US", 1, &text), EFI_INVALID_LANGUAGE) << "every string package was replaced";
  EXPECT_EQ(languages(handle), "it-IT");
  EXPECT_EQ(db->RemovePackageList(db, handle), EFI_SUCCESS);
  // The handle no longer names a list, hence EFI_NOT_FOUND and not EFI_INVALID_LANGUAGE.
  EXPECT_EQ(get(handle, "it-IT", 1, &text), EFI_NOT_FOUND);
}

TEST_F(HiiStrings, NewAndSetStringAreUnsupported) {
  EFI_STRING_ID id = 0;
  const CHAR8 *english = reinterpret_cast<const CHAR8 *>("en-US");
  EXPECT_EQ(strings->NewString(strings, handle, &id, english, nullptr, u"x", nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(strings->SetString(strings, handle, 2, english, u"x", nullptr), EFI_UNSUPPORTED);
  std::u16string text;
  // The refused SetString aimed at this same id, so reading it back shows that the old text still
  // stands.
  EXPECT_EQ(get(handle, "en-US", 2, &text), EFI_SUCCESS);
  EXPECT_EQ(text, u"Hello");
}

// ---- PlatformLang and PlatformLangCodes ----------------------------------------------------

// The EFI global variable GUID, 8BE4DF61-93CA-11D2-AA0D-00E098032B8C.
EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// A global variable read through the runtime services, with its
// attributes; its text up to the NUL, which must be its last byte.
std::string globalVariable(sim::Platform &platform, const char16_t *name, UINT32 *attributes) {
  char buffer[64] = {};
  UINTN size = sizeof buffer;
  EFI_STATUS status = platform.systemTable()->RuntimeServices->GetVariable(
      reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(name)), &kGlobal, attributes, &size, buffer);
  EXPECT_EQ(status, EFI_SUCCESS);
  // Built from the reported size and not up to the first NUL, so that the last byte can be checked
  // before the text is cut.
  std::string text(buffer, EFI_ERROR(status) ? 0 : size);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\0');
  return text.substr(0, text.find('\0'));
}

struct LanguageCase {
  const char *name;
  const char *stored;  // PlatformLang in the store before the boot, or null
  const char *given;   // the board's platformLang, or null
  const char *expected;
};

void PrintTo(const LanguageCase &c, std::ostream *out) { *out << c.name; }

// The four combinations of stored and given: the board's value wins, then the stored one, then
// en-US.
const LanguageCase kLanguageCases[] = {
    {"DefaultIsEnglish", nullptr, nullptr, "en-US"},
    {"StoredValueKept", "ja-JP", nullptr, "ja-JP"},
    {"GivenValueOverStored", "ja-JP", "fr-FR", "fr-FR"},
    {"GivenValueWithoutStored", nullptr, "zh-TW", "zh-TW"},
};

class PlatformLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(PlatformLanguage, IsSetAsTheBootBegins) {
  const LanguageCase &c = GetParam();
  sim::NvStore nv;
  if (c.stored) {
    // The appended NUL counts in the string's size, so the copy into the store includes it.
    std::string value = std::string(c.stored) + '\0';
    nv.set(u"PlatformLang", kGlobal, 7, std::vector<uint8_t>(value.begin(), value.end()));
  }
  nv.set(u"PlatformLangCodes", kGlobal, 6, {'x', 0});  // a volatile value of an earlier boot
  sim::BoardConfig board;
  if (c.given) {
    board.platformLang = c.given;
  }
  // Building the platform sets the variables, so the store and the board must be filled in before
  // this line.
  sim::Platform platform{board, &nv};
  UINT32 attributes = 0;
  EXPECT_EQ(globalVariable(platform, u"PlatformLang", &attributes), c.expected);
  EXPECT_EQ(attributes, 7u) << "non-volatile, boot-service and run-time access";
  EXPECT_EQ(globalVariable(platform, u"PlatformLangCodes", &attributes), "en-US;fr-FR;zh-TW;ja-JP");
  EXPECT_EQ(attributes, 6u) << "volatile, boot-service and run-time access";
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformLanguage, testing::ValuesIn(kLanguageCases),
                         [](const auto &info) { return std::string(info.param.name); });

// marlowbeck-sim --platform-lang writes PlatformLang into the NV file; a
// later run without it keeps the stored value, and PlatformLangCodes,
// volatile, is never saved.
TEST(PlatformLanguageTool, IsKeptInTheNvFile) {
  std::string dir = testing::TempDir() + "marlowbeck-lang-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string file = dir + "/nv.json";
  auto run = [&](const std::string &options) {
    int code = -1;
    std::string output = test::runCommand(test::toolCommand("--json --nv-file " + file + " " + options), &code);
    EXPECT_EQ(code, 0) << output;
    return nlohmann::json::parse(output, nullptr, false);
  };
  // Each saved variable becomes one string of name, GUID, attributes and data. Comparing the whole
  // vector also proves that nothing else was saved.
  auto saved = [&] {
    std::ifstream in(file);
    nlohmann::json store = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> entries;
    for (const auto &entry : store["variables"]) {
      entries.push_back(entry["name"].get<std::string>() + " " + entry["guid"].get<std::string>() + " " +
                        std::to_string(entry["attributes"].get<int>()) + " " + entry["data"].get<std::string>());
    }
    return entries;
  };
  const std::string global = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  EXPECT_EQ(run("")["platform_lang"], "en-US");
  // The data is hexadecimal: 65 6E 2D 55 53 is "en-US" and 00 its NUL. The runs must keep this
  // order, as each starts from the file the one before it left.
  EXPECT_EQ(saved(), std::vector<std::string>{"PlatformLang " + global + " 7 656E2D555300"});
  EXPECT_EQ(run("--platform-lang fr-FR")["platform_lang"], "fr-FR");
  EXPECT_EQ(saved(), std::vector<std::string>{"PlatformLang " + global + " 7 66722D465200"});
  EXPECT_EQ(run("")["platform_lang"], "fr-FR");
  EXPECT_EQ(saved(), std::vector<std::string>{"PlatformLang " + global + " 7 66722D465200"});
  std::filesystem::remove_all(dir);
}

struct BadCodeCase {
  const char *name;
  const char *code;
  const char *reason;
};

void PrintTo(const BadCodeCase &c, std::ostream *out) { *out << c.name; }

// The codes are pasted into a shell command, so the empty one and the one with a semicolon need
// their quotes. In TooLong every subtag is within 8 characters, but the total is 2 + 4 * 9 + 5 =
// 43, one over the limit.
const BadCodeCase kBadCodes[] = {
    {"Empty", "''", "is empty"},
    {"OneLetter", "e", "language subtag of 2 to 8 letters"},
    {"Underscore", "en_US", "language subtag of 2 to 8 letters"},
    {"DigitFirst", "12-US", "language subtag of 2 to 8 letters"},
    {"EmptySubtag", "en--US", "subtag of 0 characters"},
    {"TrailingDash", "en-", "subtag of 0 characters"},
    {"SubtagTooLong", "en-abcdefghi", "subtag of 9 characters"},
    {"ListNotACode", "'en-US;fr-FR'", "neither a letter, a digit nor '-'"},
    {"TooLong", "en-aaaaaaaa-bbbbbbbb-cccccccc-dddddddd-eeee", "longer than 42 characters"},
};

class PlatformLanguageOption : public testing::TestWithParam<BadCodeCase> {};

TEST_P(PlatformLanguageOption, RefusesWhatIsNoLanguageCode) {
  int code = -1;
  // Standard error is joined to the output so that the refusal is found whichever stream carries
  // it.
  std::string output =
      test::runCommand(test::toolCommand(std::string("--platform-lang ") + GetParam().code) + " 2>&1", &code);
  EXPECT_EQ(code, 2) << output;
  EXPECT_NE(output.find("--platform-lang"), std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().reason), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformLanguageOption, testing::ValuesIn(kBadCodes),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
