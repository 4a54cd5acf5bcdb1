// SPDX-License-Identifier: BSD-2-Clause-Patent
// String, memory, arithmetic and device-path primitives, as tables of the
// edge behaviour their callers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base_lib.h"

namespace {

// Checks the base library's helpers by calling each one directly and comparing its result with
// literals or with a value worked out before the call. The tests share no state, so their order
// does not matter. The string-copy and clearing tests first fill the buffer with a marker, so that
// a write past the range shows up. Node builds the raw bytes that the device-path table strings
// together.
TEST(WStrHexToU64, PrefixAndDigitRules) {
  // Leading blanks and tabs are skipped, and a 0x prefix counts only with its zero, so x12 gives
  // 0. Parsing stops at the first other character: 1x gives 1. Each digit moves the value up by
  // four bits, which pushes the first of seventeen digits out of the 64-bit result.
  struct Case {
    const char16_t *text;
    UINT64 value;
  } cases[] = {
      {u"0x1F", 0x1F}, {u"  00ff", 0xFF},
      {u"0X", 0},      {u"x12", 0},
      {u" x12", 0},    {u"1x", 1},
      {u"G", 0},       {u"\t0x0000abcD", 0xABCD},
      {u"", 0},        {u"123456789ABCDEF01", 0x23456789ABCDEF01},  // seventeen digits: the last sixteen count
  };
  for (const Case &c : cases) {
    EXPECT_EQ(WStrHexToU64((const CHAR16 *)c.text), c.value) << std::u16string(c.text).size();
  }
}

// The count is the number of characters written, not a limit on the text: a longer source gets no
// terminator, a shorter one is padded with zeros, and count 0 writes nothing. The # after the
// fourth character shows where writing stopped.
TEST(WStrCopyN, WritesExactlyCountCharacters) {
  CHAR16 dest[8];
  for (auto &c : dest) c = u'#';
  WStrCopyN(dest, u"abcdef", 4);
  EXPECT_EQ(std::u16string(dest, dest + 5), u"abcd#");  // no terminator
  for (auto &c : dest) c = u'#';
  WStrCopyN(dest, u"ab", 4);
  EXPECT_EQ(std::u16string(dest, dest + 5), std::u16string(u"ab\0\0#", 5));
  for (auto &c : dest) c = u'#';
  WStrCopyN(dest, u"ab", 0);
  EXPECT_EQ(dest[0], u'#');
}

TEST(WStrAppendN, CountZeroLeavesTextAndCountBoundsTheCopy) {
  CHAR16 dest[16] = u"ab";
  WStrAppendN(dest, u"cd", 0);
  EXPECT_EQ(std::u16string(dest), u"ab");
  WStrAppendN(dest, u"cdef", 3);
  EXPECT_EQ(std::u16string(dest), u"abcde");
  WStrAppend(dest, u"!");
  EXPECT_EQ(std::u16string(dest), u"abcde!");
  EXPECT_EQ(WStrLength(dest), 6u);
  EXPECT_EQ(WStrSize(dest), 14u);
}

TEST(StringCompare, CountAndSignedness) {
  EXPECT_EQ(WStrCompareN(u"ab", u"ac", 1), 0);
  EXPECT_EQ(WStrCompareN(u"ab", u"ac", 2), -1);
  EXPECT_EQ(WStrCompareN(u"ab", u"ab", 9), 0);
  EXPECT_EQ(WStrCompareN(u"a", u"b", 0), 0);
  EXPECT_GT(WStrCompareN(u"\xFFFF", u"a", 1), 0);  // unsigned 16-bit difference
  const CHAR8 high[] = {(CHAR8)0x80, 0};
  const CHAR8 low[] = {0x01, 0};
  // 0x80 is -128 as a signed byte and so below 1, but 128 in the unsigned comparison that follows.
  EXPECT_LT(AStrCompareN(high, low, 1), 0);  // bytes compared as signed
  EXPECT_GT(MemCompare(high, low, 1), 0);    // memory compared as unsigned
  EXPECT_EQ(AStrLength("abc"), 3u);
}

TEST(WStrFind, EmptyAndOverlongSearch) {
  const CHAR16 *text = u"serial port";
  EXPECT_EQ(WStrFind(text, u""), text);
  EXPECT_EQ(WStrFind(text, u"port"), text + 7);
  EXPECT_EQ(WStrFind(text, u"port and more"), nullptr);
  EXPECT_EQ(WStrFind(text, u"x"), nullptr);
  const CHAR16 *empty = u"";
  EXPECT_EQ(WStrFind(empty, u""), empty);
  EXPECT_EQ(WStrFind(empty, u"p"), nullptr);
  // A partial match hides no match that starts inside it, and one cut off
  // by the text's end is no match.
  struct {
    const CHAR16 *text, *search;
    long at;  // -1: not found
  } cases[] = {{u"aaab", u"aab", 1}, {u"&&PA&PATH=", u"&PATH=", 4}, {u"ab&PAT", u"&PATH", -1}, {u"xa", u"a", 1}};
  // After a failed partial match the search must resume one character after that match's start. In
  // aaab the try at 0 fails on the third character, and the match at 1 would be lost if the scan
  // went on from there.
  for (const auto &c : cases) {
    EXPECT_EQ(WStrFind(c.text, c.search), c.at < 0 ? nullptr : c.text + c.at) << c.at;
  }
}

TEST(HexDigits, ClassifyAndValue) {
  for (CHAR16 c = 0; c < 0x80; c++) {
    bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    EXPECT_EQ(IsHexDigitChar(c), hex) << (int)c;
  }
  EXPECT_EQ(HexDigitValue(u'7'), 7u);
  EXPECT_EQ(HexDigitValue(u'b'), 11u);
  EXPECT_EQ(HexDigitValue(u'F'), 15u);
}

// Every length from 0 to 40 and every overlap, checked against a copy made
// before the call.
TEST(MemCopy, OverlapSafeInBothDirections) {
  for (size_t length = 0; length <= 40; length++) {
    for (int shift : {-9, -3, -1, 0, 1, 3, 8, 9}) {
      // The source starts at 16, so the lowest destination is 7 and the highest end is 16 + 9 + 40
      // = 65, all inside the 80 bytes. The fill repeats no value within them, so a misplaced byte
      // is seen.
      std::vector<UINT8> buffer(80);
      for (size_t i = 0; i < buffer.size(); i++) buffer[i] = (UINT8)(i * 7 + 1);
      UINT8 *source = buffer.data() + 16;
      UINT8 *dest = source + shift;
      std::vector<UINT8> expected(source, source + length);
      EXPECT_EQ(MemCopy(dest, source, length), dest);
      EXPECT_EQ(std::vector<UINT8>(dest, dest + length), expected) << length << " " << shift;
    }
  }
}

TEST(MemZero, ClearsExactlyTheRange) {
  for (size_t length = 0; length <= 20; length++) {
    std::vector<UINT8> buffer(32, 0xAB);
    MemZero(buffer.data() + 3, length);
    for (size_t i = 0; i < buffer.size(); i++) {
      EXPECT_EQ(buffer[i], (i >= 3 && i < 3 + length) ? 0 : 0xAB) << length << " " << i;
    }
  }
}

TEST(Arithmetic, ShiftMultiplyDivide) {
  // A count of 64 leaves the value as it was, as if the count were taken modulo 64.
  EXPECT_EQ(U64ShiftLeft(1, 64), 1u);
  EXPECT_EQ(U64ShiftLeft(1, 63), 1ull << 63);
  EXPECT_EQ(U64MulU32(0x100000000ull, 16), 0x1000000000ull);
  UINT32 remainder = 99;
  EXPECT_EQ(U64DivRemU32(1234567, 10, &remainder), 123456u);
  EXPECT_EQ(remainder, 7u);
  EXPECT_EQ(U64DivRemU32(0xFF, 16, nullptr), 0xFu);
}

TEST(LoadStore, LittleEndianAtAnyAlignment) {
  UINT8 bytes[12] = {};
  StoreU64(bytes + 1, 0x0807060504030201ull);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[8], 0x08);
  EXPECT_EQ(LoadU16(bytes + 1), 0x0201);
  EXPECT_EQ(LoadU32(bytes + 3), 0x06050403u);
  // Overwrites bytes 5 to 8 with DD CC BB AA, so the load from byte 1 then reads 01 02 03 04 DD CC
  // BB AA.
  EXPECT_EQ(StoreU32(bytes + 5, 0xAABBCCDD), 0xAABBCCDDu);
  EXPECT_EQ(LoadU64(bytes + 1), 0xAABBCCDD04030201ull);
}

TEST(Guid, CopyAndEqual) {
  EFI_GUID a = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_GUID b = {};
  EXPECT_FALSE(GuidEqual(&a, &b));
  GuidCopy(&b, &a);
  EXPECT_TRUE(GuidEqual(&a, &b));
  b.Data4[7] ^= 1;
  EXPECT_FALSE(GuidEqual(&a, &b));
  // A difference in the first eight bytes alone counts as well.
  GuidCopy(&b, &a);
  b.Data1 ^= 1;
  EXPECT_FALSE(GuidEqual(&a, &b));
}

// The vector holds at least the four header bytes, so a node can declare a length of 2 or 3 while
// its header stays readable.
std::vector<UINT8> Node(UINT8 type, UINT8 subType, UINT16 length) {
  std::vector<UINT8> node(length < 4 ? 4 : length, 0);
  node[0] = type;
  node[1] = subType;
  node[2] = (UINT8)length;
  node[3] = (UINT8)(length >> 8);
  return node;
}

TEST(DevicePath, SizeAndWellFormedness) {
  struct Case {
    const char *name;
    std::vector<std::vector<UINT8>> nodes;
    // 0 means no limit. A limit below the path's size affects only DevPathIsWellFormed;
    // DevPathSize takes none and still gives 10 for OverMax.
    UINT64 maxSize;
    bool wellFormed;
    // The sum of the declared lengths, such as 6 + 8 = 14 for LongEndNode, or 0 where a node
    // before the end declares less than its four-byte header.
    UINT64 size;
  } cases[] = {
      {"LoneEnd", {Node(0x7F, 0xFF, 4)}, 0, true, 4},
      {"OneNode", {Node(0x01, 0x01, 6), Node(0x7F, 0xFF, 4)}, 0, true, 10},
      {"FitsMax", {Node(0x01, 0x01, 6), Node(0x7F, 0xFF, 4)}, 10, true, 10},
      {"OverMax", {Node(0x01, 0x01, 6), Node(0x7F, 0xFF, 4)}, 9, false, 10},
      {"ShortNode", {Node(0x01, 0x01, 3), Node(0x7F, 0xFF, 4)}, 0, false, 0},
      {"EndInstanceIsNotEnd", {Node(0x7F, 0x01, 4), Node(0x7F, 0xFF, 4)}, 0, true, 8},
      // The size counts the end node's own Length, whatever it says.
      {"LongEndNode", {Node(0x01, 0x01, 6), Node(0x7F, 0xFF, 8)}, 0, true, 14},
      {"ShortEndNode", {Node(0x01, 0x01, 6), Node(0x7F, 0xFF, 2)}, 0, true, 8},
  };
  for (const Case &c : cases) {
    std::vector<UINT8> path;
    for (const auto &node : c.nodes) path.insert(path.end(), node.begin(), node.end());
    auto *p = (const EFI_DEVICE_PATH_PROTOCOL *)path.data();
    EXPECT_EQ(DevPathIsWellFormed(p, c.maxSize), c.wellFormed) << c.name;
    EXPECT_EQ(DevPathSize(p), c.size) << c.name;
  }
  EXPECT_FALSE(DevPathIsWellFormed(nullptr, 0));
  EXPECT_EQ(DevPathSize(nullptr), 0u);
  EXPECT_EQ(DevPathNextNode(nullptr), nullptr);
}

}  // namespace
