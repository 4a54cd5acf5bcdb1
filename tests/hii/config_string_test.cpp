// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration strings: building and matching headers, lower-casing, and
// decoding fields and numbers, on the emulated platform's pool (which fills
// new memory with a pattern and lets chosen allocations fail). Expected
// texts and bytes are written out by hand.
#include "hii/config_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "sim/platform.h"

namespace {

using Bytes = std::vector<UINT8>;

// CD2E75EC-4162-411D-B7F1-E1D882E697AB.
const EFI_GUID kFormSetGuid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
// The digits follow the GUID's bytes in memory, so the first three fields read byte-swapped
// against the usual notation: CD2E75EC becomes ec752ecd, 4162 becomes 6241 and 411D becomes 1d41,
// while the last eight bytes keep their order.
const char16_t kFormSetGuidField[] = u"ec752ecd62411d41b7f1e1d882e697ab";

// A hardware node of six bytes (type 1, subtype 4, two data bytes) and the
// end node.
const Bytes kDevicePath = {0x01, 0x04, 0x06, 0x00, 0xAB, 0xCD, 0x7F, 0xFF, 0x04, 0x00};
// Two digits per byte in memory order, with no swapping: ten bytes give twenty digits.
const char16_t kDevicePathField[] = u"01040600abcd7fff0400";

// Gives each test its own emulated platform and checks at the end that the pool holds as many
// buffers as at the start. A test must therefore release what the library returns, through take,
// takeBytes or PoolFree.
class ConfigStrings : public testing::Test {
 protected:
  void SetUp() override {
    FirmwareServicesConstructor(nullptr, platform.systemTable());
    // Counted after the constructor has run, so anything that it leaves allocated belongs to the
    // baseline and is not reported as a leak.
    liveBefore = platform.memory().live().size();
  }
  void TearDown() override { EXPECT_EQ(platform.memory().live().size(), liveBefore) << "pool buffers left behind"; }

  // Takes a returned string and frees it.
  std::u16string take(EFI_STRING string) {
    // Null becomes a visible text, so a failed call shows up as a mismatch instead of a crash. The
    // text is copied before the buffer is freed.
    std::u16string text = string != nullptr ? std::u16string(string) : u"<null>";
    if (string != nullptr) PoolFree(string);
    return text;
  }
  // The buffer must not be null and must hold at least count bytes, since they are copied without
  // a check before it is freed.
  Bytes takeBytes(VOID *buffer, size_t count) {
    Bytes bytes((const UINT8 *)buffer, (const UINT8 *)buffer + count);
    PoolFree(buffer);
    return bytes;
  }
  // Looks the buffer up among the pool's allocations and dereferences the result, so call it
  // before take or takeBytes frees the buffer.
  uint64_t sizeOf(const void *buffer) { return platform.memory().find(buffer)->size; }
  void failAllocations() {
    // The rule stays in force until the test ends, which is why the tests call this after their
    // successful cases.
    platform.memory().faults().failIf = [](const sim::Allocation &) { return true; };
  }
  // A pool that answers null for 0 bytes, as a pool may.
  void failZeroSizedAllocations() {
    platform.memory().faults().failIf = [](const sim::Allocation &a) { return a.size == 0; };
  }
  // The protocol is installed with a pointer into the member path, not into a local copy, so the
  // bytes are still there when the test uses the handle after this returns.
  EFI_HANDLE handleWithPath() {
    EFI_HANDLE handle = nullptr;
    path = kDevicePath;
    EXPECT_EQ(platform.installProtocol(&handle, gEfiDevicePathProtocolGuid, path.data()), EFI_SUCCESS);
    return handle;
  }

  // Declared before platform, which is given its address: members are built in this order and
  // destroyed in reverse, so the store outlives the platform.
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
  Bytes path;
  size_t liveBefore = 0;
};

TEST_F(ConfigStrings, BuildHeaderWritesEachFieldInLowerCase) {
  EFI_HANDLE driver = handleWithPath();
  struct Case {
    const char *name;
    const EFI_GUID *guid;
    const char16_t *storage;
    EFI_HANDLE handle;
    std::u16string expected;
    // The fixed 100 bytes are exactly 50 characters: 17 for the three keywords, 32 for the GUID
    // digits and one terminator, reserved even without a GUID. A path byte adds two digits, or 4
    // bytes, and a name character adds four digits, or 8 bytes. "AB" gives 4 * (0 + 2 * 2) + 100 =
    // 116.
    uint64_t poolBytes;  // 4 * (path size + 2 * name length) + 100
  } cases[] = {
      {"AllEmpty", nullptr, nullptr, nullptr, u"GUID=&NAME=&PATH=", 100},
      {"GuidOnly", &kFormSetGuid, nullptr, nullptr, u"GUID=" + std::u16string(kFormSetGuidField) + u"&NAME=&PATH=",
       100},
      {"NameAB", nullptr, u"AB", nullptr, u"GUID=&NAME=00410042&PATH=", 116},
      {"NameWithHexLetters", nullptr, u"\xABCD\x00EFz", nullptr, u"GUID=&NAME=abcd00ef007a&PATH=", 124},
      {"EmptyName", nullptr, u"", nullptr, u"GUID=&NAME=&PATH=", 100},
      {"PathOnly", nullptr, nullptr, driver, u"GUID=&NAME=&PATH=" + std::u16string(kDevicePathField), 140},
      {"All", &kFormSetGuid, u"Setup", driver,
       u"GUID=" + std::u16string(kFormSetGuidField) + u"&NAME=00530065007400750070&PATH=" + kDevicePathField,
       4 * (10 + 2 * 5) + 100},
  };
  for (const Case &c : cases) {
    EFI_STRING header = ConfigBuildHeader(c.guid, (const CHAR16 *)c.storage, c.handle);
    ASSERT_NE(header, nullptr) << c.name;
    // The size must be read first, because take frees the header.
    EXPECT_EQ(sizeOf(header), c.poolBytes) << c.name;
    EXPECT_EQ(take(header), c.expected) << c.name;
  }
}

TEST_F(ConfigStrings, BuildHeaderFailures) {
  // A handle without a device path: null, and nothing was allocated.
  EFI_HANDLE bare = nullptr;
  int unused = 0;
  const EFI_GUID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // An unrelated protocol is installed to obtain a real handle, so that the missing device path is
  // what makes the call fail.
  ASSERT_EQ(platform.installProtocol(&bare, other, &unused), EFI_SUCCESS);
  // This counts allocations made rather than buffers still live, so a buffer allocated and freed
  // again on the failure path would show as well.
  unsigned allocations = platform.memory().allocationCount();
  EXPECT_EQ(ConfigBuildHeader(&kFormSetGuid, u"AB", bare), nullptr);
  EXPECT_EQ(platform.memory().allocationCount(), allocations);

  failAllocations();
  // With no handle there is no path to look up, so null here comes from the failed allocation.
  EXPECT_EQ(ConfigBuildHeader(&kFormSetGuid, u"AB", nullptr), nullptr);
}

// An "=" switches lower-casing on and the next "&" switches it off, which leaves keywords as they
// are. In "&OFFSET=ABCDEFG&WIDTH=F" the letters A to F of the value change, G stays because it is
// no hex digit, and WIDTH is untouched.
TEST_F(ConfigStrings, LowerHexTextChangesOnlyValueLettersAToF) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {u"GUID=AB&NAME=CD", u"GUID=ab&NAME=cd"},
      {u"&OFFSET=ABCDEFG&WIDTH=F", u"&OFFSET=abcdefG&WIDTH=f"},
      {u"ABC&DEF=0A=BC&E", u"ABC&DEF=0a=bc&E"},  // a second "=" keeps the switch on
      {u"&ALTCFG=0001&PATH=7FFF", u"&ALTCFG=0001&PATH=7fff"},
      {u"", u""},
  };
  for (Case &c : cases) {
    // The conversion works in place and returns its argument, so the case's own string is changed;
    // this is why the loop takes a non-const reference.
    CHAR16 *text = (CHAR16 *)c.text.data();
    EXPECT_EQ(ConfigLowerHexText(text), text);
    EXPECT_EQ(c.text, c.expected);
  }
}

// The comparison is of digit text and not of decoded values, so case matters: "J" is written 004a,
// and a header with 004A does not match. A null GUID or name leaves that field out. The GUID needs
// "&NAME=" after it and the name needs "&PATH=", so a missing "&PATH=" does no harm when the GUID
// alone is compared.
TEST_F(ConfigStrings, HeaderMatchesComparesGuidAndNameExactly) {
  const std::u16string guid = kFormSetGuidField;
  const std::u16string upperGuid = u"EC752ECD62411D41B7F1E1D882E697AB";
  struct Case {
    const char *name;
    std::u16string text;
    const EFI_GUID *guid;
    const char16_t *storage;
    bool matches;
  } cases[] = {
      {"Same", u"GUID=" + guid + u"&NAME=00410042&PATH=0104&OFFSET=0", &kFormSetGuid, u"AB", true},
      {"PathIgnored", u"GUID=" + guid + u"&NAME=00410042&PATH=", &kFormSetGuid, u"AB", true},
      {"UpperCaseGuid", u"GUID=" + upperGuid + u"&NAME=00410042&PATH=", &kFormSetGuid, u"AB", false},
      {"UpperCaseNameDigits", u"GUID=&NAME=004A&PATH=", nullptr, u"J", false},
      {"LowerCaseNameDigits", u"GUID=&NAME=004a&PATH=", nullptr, u"J", true},
      {"OtherName", u"GUID=" + guid + u"&NAME=00410043&PATH=", &kFormSetGuid, u"AB", false},
      {"LongerName", u"GUID=" + guid + u"&NAME=004100420043&PATH=", &kFormSetGuid, u"AB", false},
      {"OtherGuid", u"GUID=" + guid.substr(0, 31) + u"c&NAME=00410042&PATH=", &kFormSetGuid, u"AB", false},
      {"GuidNotCompared", u"GUID=00&NAME=00410042&PATH=", nullptr, u"AB", true},
      {"NameNotCompared", u"GUID=" + guid + u"&NAME=0042&PATH=", &kFormSetGuid, nullptr, true},
      {"NothingCompared", u"anything", nullptr, nullptr, true},
      {"NoNameKeyword", u"GUID=" + guid + u"&PATH=", &kFormSetGuid, nullptr, false},
      {"NoPathKeyword", u"GUID=" + guid + u"&NAME=00410042", &kFormSetGuid, u"AB", false},
      {"NoPathKeywordGuidOnly", u"GUID=" + guid + u"&NAME=00410042", &kFormSetGuid, nullptr, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ConfigHeaderMatches((const CHAR16 *)c.text.c_str(), c.guid, (const CHAR16 *)c.storage), c.matches)
        << c.name;
  }
  // Without a reference header nothing matches.
  failAllocations();
  // Two null arguments match any text in the cases above, so false here can only come from the
  // failed allocation.
  EXPECT_FALSE(ConfigHeaderMatches(u"GUID=&NAME=&PATH=", nullptr, nullptr));
}

// Both texts must contain the start keyword and, after it, the stop keyword, and the stretches
// between must be the same. Text before the start and after the stop does not count, so "GUID=x"
// and "PATH=2" make no difference in the first case.
TEST_F(ConfigStrings, FieldEqualComparesFromStartKeywordToTheNextStopKeyword) {
  struct Case {
    const char16_t *first;
    const char16_t *second;
    bool equal;
  } cases[] = {
      {u"GUID=&NAME=0041&PATH=1", u"GUID=x&NAME=0041&PATH=2", true},
      {u"&PATH=&NAME=0041&PATH=", u"GUID=&NAME=0041&PATH=", true},  // the stop keyword is sought after the start
      {u"&NAME=0041&PATH=", u"&NAME=00410&PATH=", false},
      {u"&NAME=0041&PATH=", u"&NAME=0042&PATH=", false},
      {u"&NAME=0041", u"&NAME=0041&PATH=", false},
      {u"NAME=0041&PATH=", u"&NAME=0041&PATH=", false},
      {u"&NAME=0041", u"&NAME=0041", false},  // equal, but neither has a stop keyword
      {u"&NAME=0041&PATH=", u"&NAME=0041&PATHS", false},
      {u"&NAME=00&PAT&PATH=", u"&NAME=00&PATH=", false},  // the second stops first, at a near miss of the first
      {u"&NAME=00&PATH=", u"&NAME=00&PAT&PATH=", false},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(ConfigFieldEqual(cases[i].first, cases[i].second, u"&NAME=", u"&PATH="), cases[i].equal) << i;
  }
  // The stop keyword is sought from the start keyword itself: with the same
  // keyword for both, each stretch is empty.
  EXPECT_TRUE(ConfigFieldEqual(u"&PATH=1", u"x&PATH=2", u"&PATH=", u"&PATH="));
  // An empty stop keyword is found at once.
  EXPECT_TRUE(ConfigFieldEqual(u"&NAME=1", u"&NAME=2", u"&NAME=", u""));
}

// Building a header and decoding its fields gives back the GUID, the name
// and the device path.
TEST_F(ConfigStrings, HeaderFieldsRoundTrip) {
  EFI_HANDLE driver = handleWithPath();
  // The last character, BEEF, needs all four digits, so a decoder that kept just the low byte
  // would be caught.
  EFI_STRING header = ConfigBuildHeader(&kFormSetGuid, u"Setup\xBEEF", driver);
  ASSERT_NE(header, nullptr);
  // A copy used for searching: its positions are the same as in header, whose own pointer is
  // passed to the decoder.
  std::u16string text = header;
  VOID *guid = nullptr;
  VOID *name = nullptr;
  VOID *devicePath = nullptr;
  // The decoder wants the text just after the "=", hence 5 for "GUID=" and 6 for "&NAME=" and
  // "&PATH=". The first two fields end at the next "&", the path at the terminator.
  ASSERT_EQ(ConfigDecodeHeaderField(header + text.find(u"GUID=") + 5, CONFIG_FIELD_GUID, &guid), EFI_SUCCESS);
  ASSERT_EQ(ConfigDecodeHeaderField(header + text.find(u"&NAME=") + 6, CONFIG_FIELD_NAME, &name), EFI_SUCCESS);
  ASSERT_EQ(ConfigDecodeHeaderField(header + text.find(u"&PATH=") + 6, CONFIG_FIELD_PATH, &devicePath), EFI_SUCCESS);
  EXPECT_EQ(sizeOf(guid), 16u);
  EXPECT_EQ(takeBytes(guid, 16),
            Bytes({0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41, 0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}));
  // take reads up to a terminator, so this also needs the decoded name to be terminated.
  EXPECT_EQ(take((EFI_STRING)name), u"Setup\xBEEF");
  EXPECT_EQ(takeBytes(devicePath, kDevicePath.size()), kDevicePath);
  PoolFree(header);
}

// Digits are paired from the left with the high half first, and a lone last digit fills the low
// half: "abc" gives AB 0C. A non-digit still takes its place in the pair with value 0, so "ag x1"
// gives A0, 00 and 01.
TEST_F(ConfigStrings, DecodeHeaderFieldBytes) {
  struct Case {
    const char *name;
    const char16_t *text;
    UINT8 kind;
    Bytes bytes;
  } cases[] = {
      {"UpperCaseGuid",
       u"EC752ECD62411D41B7F1E1D882E697AB&NAME=",
       CONFIG_FIELD_GUID,
       {0xEC, 0x75, 0x2E, 0xCD, 0x62, 0x41, 0x1D, 0x41, 0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}},
      // A short GUID field still gives a whole zeroed GUID.
      {"ShortGuid", u"ec75&NAME=", CONFIG_FIELD_GUID, {0xEC, 0x75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"EmptyGuid", u"&NAME=", CONFIG_FIELD_GUID, Bytes(16, 0)},
      {"OddGuid", u"abc", CONFIG_FIELD_GUID, {0xAB, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"OddPath", u"abc&", CONFIG_FIELD_PATH, {0xAB, 0x0C}},
      {"NonDigitsGiveZero", u"ag x1", CONFIG_FIELD_PATH, {0xA0, 0x00, 0x01}},
      {"MixedCase", u"aBcD", CONFIG_FIELD_PATH, {0xAB, 0xCD}},
      // Each character just outside a digit range, and one whose low byte
      // is "A", before a digit: each gives 0.
      {"NeighboursOfTheDigits", u"/1:2@3G4`5g6\u01417", CONFIG_FIELD_PATH, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}},
  };
  for (const Case &c : cases) {
    VOID *buffer = nullptr;
    ASSERT_EQ(ConfigDecodeHeaderField((const CHAR16 *)c.text, c.kind, &buffer), EFI_SUCCESS) << c.name;
    // A lower bound, which is what takeBytes needs to read the expected bytes back.
    EXPECT_GE(sizeOf(buffer), c.bytes.size()) << c.name;
    EXPECT_EQ(takeBytes(buffer, c.bytes.size()), c.bytes) << c.name;
  }
}

// Each four digits make one character, and a shorter last group is read as a smaller number:
// "004142" gives 0041 and 42, which is "AB". A non-digit ends its group early and the rest of that
// group is dropped, so "4g41" gives the single character 0004.
TEST_F(ConfigStrings, DecodeNameFieldInGroupsOfFour) {
  struct Case {
    const char *name;
    const char16_t *text;
    std::u16string decoded;
  } cases[] = {
      {"TwoGroups", u"00410042&PATH=", u"AB"},
      {"TwoDigitLastGroup", u"004142&PATH=", u"AB"},
      {"EitherCase", u"00Ab00cD", u"\x00AB\x00CD"},
      {"ThreeDigitLastGroup", u"0041004", u"A\x0004"},
      {"Empty", u"", u""},
      {"EmptyBeforeKeyword", u"&PATH=0041", u""},
      {"NonDigitEndsTheGroup", u"4g41", u"\x0004"},
  };
  for (const Case &c : cases) {
    VOID *buffer = nullptr;
    ASSERT_EQ(ConfigDecodeHeaderField((const CHAR16 *)c.text, CONFIG_FIELD_NAME, &buffer), EFI_SUCCESS) << c.name;
    // Two bytes per character plus the terminator: 6 for "AB", and 2 for an empty name.
    EXPECT_EQ(sizeOf(buffer), (c.decoded.size() + 1) * 2) << c.name;
    EXPECT_EQ(take((EFI_STRING)buffer), c.decoded) << c.name;
  }
}

TEST_F(ConfigStrings, DecodeHeaderFieldFailures) {
  // The pointer starts out holding its own address, a value that no pool buffer can have, so the
  // last check can tell whether any of the failing calls wrote to it.
  VOID *buffer = &buffer;
  EXPECT_EQ(ConfigDecodeHeaderField(nullptr, CONFIG_FIELD_GUID, &buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConfigDecodeHeaderField(u"00", CONFIG_FIELD_GUID, nullptr), EFI_INVALID_PARAMETER);
  unsigned allocations = platform.memory().allocationCount();
  // 3 is none of the field kinds and must be refused before the pool is asked for anything.
  EXPECT_EQ(ConfigDecodeHeaderField(u"00", 3, &buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(platform.memory().allocationCount(), allocations);

  failAllocations();
  for (UINT8 kind : {CONFIG_FIELD_GUID, CONFIG_FIELD_NAME, CONFIG_FIELD_PATH}) {
    // The text is valid for each kind, which leaves the pool as the reason for the failure.
    EXPECT_EQ(ConfigDecodeHeaderField(u"0041", kind, &buffer), EFI_OUT_OF_RESOURCES) << (int)kind;
  }
  EXPECT_EQ(buffer, &buffer) << "no output on failure";
}

// An empty field or number asks the pool for at least one byte, so that a
// pool answering null for 0 bytes does not turn it into a failure.
TEST_F(ConfigStrings, EmptyFieldsAndNumbersSucceedOnAPoolWithoutZeroSizedBuffers) {
  failZeroSizedAllocations();
  VOID *buffer = nullptr;
  ASSERT_EQ(ConfigDecodeHeaderField(u"&NAME=", CONFIG_FIELD_PATH, &buffer), EFI_SUCCESS);
  PoolFree(buffer);
  UINT8 *bytes = nullptr;
  // Starts at a nonzero value, so the check below proves that the count 0 was really written.
  UINT64 digits = 99;
  ASSERT_EQ(ConfigDecodeNumber(u"&WIDTH=2", &bytes, &digits), EFI_SUCCESS);
  EXPECT_EQ(digits, 0u);
  EXPECT_EQ(takeBytes(bytes, 1), Bytes{0});
  UINT64 value = 99;
  // The number ends at once at "&Bar", yet the name was found, so the result is success with value
  // 0 and not EFI_NOT_FOUND.
  EXPECT_EQ(ConfigReadNamedValue(u"&Foo=&Bar=1", u"Foo", &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0u);
}

// Pairs are taken from the right, so "12345" gives 45, 23 and 01. The count returned is of digits,
// not bytes; the buffer holds half of it, rounded up. Leading zeros count too: "0043" fills two
// bytes.
TEST_F(ConfigStrings, DecodeNumberIsLittleEndianFromTheLastDigit) {
  struct Case {
    const char16_t *text;
    UINT64 digits;
    Bytes bytes;
  } cases[] = {
      {u"1f4&WIDTH=2", 3, {0xF4, 0x01}}, {u"1F4", 3, {0xF4, 0x01}}, {u"0043&VALUE=", 4, {0x43, 0x00}},
      {u"12345", 5, {0x45, 0x23, 0x01}}, {u"a", 1, {0x0A}},         {u"1g", 2, {0x10}},  // a non-digit contributes 0
  };
  for (const Case &c : cases) {
    UINT8 *bytes = nullptr;
    UINT64 digits = 0;
    ASSERT_EQ(ConfigDecodeNumber((const CHAR16 *)c.text, &bytes, &digits), EFI_SUCCESS);
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(sizeOf(bytes), c.bytes.size());
    EXPECT_EQ(takeBytes(bytes, c.bytes.size()), c.bytes);
  }
  failAllocations();
  UINT8 *bytes = nullptr;
  // Starting values that must survive, as a failed call may touch neither output.
  UINT64 digits = 7;
  EXPECT_EQ(ConfigDecodeNumber(u"12", &bytes, &digits), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(digits, 7u);
}

// A name counts if it begins the element or follows "&", and has "=" right after it; a candidate
// that fails this is passed over and the search goes on, so "&FooBar=1&Foo=2" gives 2. Of a number
// too long for 64 bits the last sixteen digits are kept: 0123456789ABCDEF0123 loses its leading
// 0123.
TEST_F(ConfigStrings, ReadNamedValueMatchesTheWholeName) {
  struct Case {
    const char *name;
    const char16_t *element;
    const char16_t *storage;
    EFI_STATUS status;
    UINT64 value;  // 0x5A5A when untouched
  } cases[] = {
      {"Simple", u"&Foo=1f4&Bar=2", u"Foo", EFI_SUCCESS, 0x1F4},
      {"SecondElement", u"&Foo=1f4&Bar=2", u"Bar", EFI_SUCCESS, 2},
      {"InsideLongerName", u"&FooBar=1&Foo=2", u"Foo", EFI_SUCCESS, 2},
      {"EndOfLongerName", u"&XFoo=5&Foo=7", u"Foo", EFI_SUCCESS, 7},
      {"StartOfElement", u"Foo=3", u"Foo", EFI_SUCCESS, 3},
      {"EmptyNumber", u"&Foo=", u"Foo", EFI_SUCCESS, 0},
      {"LastSixteenDigits", u"&V=0123456789ABCDEF0123", u"V", EFI_SUCCESS, 0x456789ABCDEF0123},
      {"OnlyLongerName", u"&FooBar=1", u"Foo", EFI_NOT_FOUND, 0x5A5A},
      {"NameAtTheEnd", u"&A=1&Foo", u"Foo", EFI_NOT_FOUND, 0x5A5A},
      {"Absent", u"&A=1", u"Foo", EFI_NOT_FOUND, 0x5A5A},
  };
  for (const Case &c : cases) {
    // A marker that no successful case expects, so an untouched value can be told from a written
    // one.
    UINT64 value = 0x5A5A;
    EXPECT_EQ(ConfigReadNamedValue((const CHAR16 *)c.element, (const CHAR16 *)c.storage, &value), c.status) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // A failed decode is returned and leaves the value alone.
  failAllocations();
  UINT64 value = 0x5A5A;
  // The name is present, so the status is that of the failed allocation and not EFI_NOT_FOUND.
  EXPECT_EQ(ConfigReadNamedValue(u"&Foo=1", u"Foo", &value), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(value, 0x5A5Au);
}

// "Foo" at the very end of a heap string of exactly its size: the search
// never reads the character after the terminator.
TEST_F(ConfigStrings, ReadNamedValueStopsAtTheTerminator) {
  // Held in a vector and not a literal, so that a read beyond the terminator leaves the heap
  // block, where a memory-checking build can report it.
  std::vector<CHAR16> element = {u'&', u'F', u'o', u'o', 0};
  UINT64 value = 0x5A5A;
  EXPECT_EQ(ConfigReadNamedValue(element.data(), u"Foo", &value), EFI_NOT_FOUND);
  EXPECT_EQ(value, 0x5A5Au);
}

}  // namespace
