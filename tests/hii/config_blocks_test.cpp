// SPDX-License-Identifier: BSD-2-Clause-Patent
// The block list of a buffer response: the list operations, where each
// element lands in the storage image, how the blocks merge, the responses
// that are refused with nothing left allocated, and which ranges a list
// covers. Responses and images are written out by hand.
#include "hii/config_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform_support.h"
#include "support/ifr_test_support.h"

namespace {

using test::Bytes;
using test::UnitPool;

// ---- List operations ----------------------------------------------------------------
struct Node {
  LIST_LINK link;
  int id;
};

// The ids from the head forward, checked against the walk backward.
std::vector<int> ids(LIST_LINK *head) {
  std::vector<int> forward;
  for (LIST_LINK *link = head->Next; link != head; link = link->Next) {
    forward.push_back(reinterpret_cast<Node *>(link)->id);
  }
  std::vector<int> backward;
  for (LIST_LINK *link = head->Previous; link != head; link = link->Previous) {
    backward.insert(backward.begin(), reinterpret_cast<Node *>(link)->id);
  }
  EXPECT_EQ(forward, backward) << "Next and Previous disagree";
  return forward;
}

TEST(ListLink, InsertsAtTheTailAndInFrontOfANode) {
  LIST_LINK head;
  Node a{{}, 1}, b{{}, 2}, c{{}, 3};
  EXPECT_EQ(ListInit(&head), &head);
  EXPECT_EQ(head.Next, &head);
  EXPECT_EQ(head.Previous, &head);
  EXPECT_TRUE(ListIsEmpty(&head));
  // In front of the head is the tail.
  EXPECT_EQ(ListInsertBefore(&head, &a.link), &head);
  EXPECT_FALSE(ListIsEmpty(&head));
  ListInsertBefore(&head, &c.link);
  EXPECT_EQ(ListInsertBefore(&c.link, &b.link), &c.link);
  EXPECT_EQ(ids(&head), (std::vector<int>{1, 2, 3}));
}

TEST(ListLink, RemoveReturnsTheNextAndLeavesTheNodesOwnLinks) {
  LIST_LINK head;
  Node a{{}, 1}, b{{}, 2}, c{{}, 3};
  ListInit(&head);
  ListInsertBefore(&head, &a.link);
  ListInsertBefore(&head, &b.link);
  ListInsertBefore(&head, &c.link);
  EXPECT_EQ(ListRemove(&b.link), &c.link);
  EXPECT_EQ(b.link.Next, &c.link);
  EXPECT_EQ(b.link.Previous, &a.link);
  EXPECT_EQ(ids(&head), (std::vector<int>{1, 3}));
  // The last node's next is the head.
  EXPECT_EQ(ListRemove(&c.link), &head);
  EXPECT_EQ(ListRemove(&a.link), &head);
  EXPECT_TRUE(ListIsEmpty(&head));
  EXPECT_EQ(head.Previous, &head);
}

// ---- Parsing ------------------------------------------------------------------------
using Range = std::pair<unsigned, unsigned>;  // offset, width

std::vector<Range> ranges(const CONFIG_BLOCK *head) {
  std::vector<Range> out;
  for (const LIST_LINK *link = head->Link.Next; link != &head->Link; link = link->Next) {
    const CONFIG_BLOCK *block = reinterpret_cast<const CONFIG_BLOCK *>(link);
    EXPECT_EQ(block->OpCode, 0);
    EXPECT_EQ(block->Scope, 0);
    out.emplace_back(block->Offset, block->Width);
  }
  return out;
}

class BlockParse : public testing::Test {
 protected:
  BlockParse() : baseline_(pool.liveAllocations()) {}
  ~BlockParse() override {
    if (image != nullptr) {
      ConfigFreeBlocks(blocks);
      PoolFree(image);
    }
    EXPECT_EQ(pool.liveAllocations(), baseline_) << "the image, the head and every block released";
  }
  EFI_STATUS parse(const std::u16string &response) {
    return ConfigParseBlocks(reinterpret_cast<const CHAR16 *>(response.c_str()), &blocks, &image);
  }
  size_t imageSize() { return pool.platform().memory().find(image)->size; }
  Bytes imageAt(size_t offset, size_t count) { return Bytes(image + offset, image + offset + count); }

  UnitPool pool;
  CONFIG_BLOCK *blocks = nullptr;
  UINT8 *image = nullptr;

 private:
  size_t baseline_;
};

struct ParseCase {
  const char *name;
  std::u16string response;
  std::vector<Range> blocks;
  size_t at;       // where the bytes below start in the image
  Bytes expected;  // the image there
  size_t imageSize = 512;
};

void PrintTo(const ParseCase &c, std::ostream *out) { *out << c.name; }

class BlockParseElements : public BlockParse, public testing::WithParamInterface<ParseCase> {};

TEST_P(BlockParseElements, CopiesEachValueAndMergesTheRanges) {
  const ParseCase &c = GetParam();
  ASSERT_EQ(parse(c.response), EFI_SUCCESS);
  EXPECT_EQ(ranges(blocks), c.blocks);
  EXPECT_EQ(imageSize(), c.imageSize);
  EXPECT_EQ(imageAt(c.at, c.expected.size()), c.expected);
}

const std::u16string kHeader = u"GUID=ec752ecd62411d41b7f1e1d882e697ab&NAME=0041&PATH=7fff0400";

INSTANTIATE_TEST_SUITE_P(
    ConfigParseBlocks, BlockParseElements,
    testing::Values(
        ParseCase{"FourTwoAndZeroFourMergeIntoSix",
                  u"&OFFSET=4&WIDTH=2&VALUE=bbaa&OFFSET=0&WIDTH=4&VALUE=44332211",
                  {{0, 6}},
                  0,
                  {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0x00}},
        ParseCase{"ZeroTwoAndThreeOneStayTwo",
                  u"&OFFSET=0&WIDTH=2&VALUE=2211&OFFSET=3&WIDTH=1&VALUE=33",
                  {{0, 2}, {3, 1}},
                  0,
                  {0x11, 0x22, 0x00, 0x33}},
        ParseCase{"TwoAtEightKeepTheWider",
                  u"&OFFSET=8&WIDTH=1&VALUE=5a&OFFSET=8&WIDTH=4&VALUE=04030201",
                  {{8, 4}},
                  8,
                  {0x01, 0x02, 0x03, 0x04}},
        ParseCase{"WiderFirstAtTheSameOffsetStays",
                  u"&OFFSET=8&WIDTH=4&VALUE=04030201&OFFSET=8&WIDTH=1&VALUE=5a",
                  {{8, 4}},
                  8,
                  {0x5A, 0x02, 0x03, 0x04}},
        // A block that starts where the one in front ends joins it.
        ParseCase{"TouchingJoin",
                  u"&OFFSET=0&WIDTH=2&VALUE=2211&OFFSET=2&WIDTH=2&VALUE=4433",
                  {{0, 4}},
                  0,
                  {0x11, 0x22, 0x33, 0x44}},
        ParseCase{"ContainedJoinWithoutGrowing",
                  u"&OFFSET=0&WIDTH=8&VALUE=0&OFFSET=2&WIDTH=2&VALUE=bbaa",
                  {{0, 8}},
                  0,
                  {0x00, 0x00, 0xAA, 0xBB, 0x00}},
        // Sorted first, then joined one after another into the first.
        ParseCase{"ThreeOutOfOrderJoinIntoOne",
                  u"&OFFSET=6&WIDTH=2&VALUE=0&OFFSET=0&WIDTH=2&VALUE=0&OFFSET=2&WIDTH=4&VALUE=0",
                  {{0, 8}},
                  0,
                  {}},
        ParseCase{"ThreeOutOfOrderStaySorted",
                  u"&OFFSET=20&WIDTH=1&VALUE=0&OFFSET=0&WIDTH=1&VALUE=0&OFFSET=10&WIDTH=1&VALUE=0",
                  {{0x00, 1}, {0x10, 1}, {0x20, 1}},
                  0,
                  {}},
        // Parsing starts at the first element and stops at the next
        // header.
        ParseCase{"BetweenTwoHeaders",
                  kHeader + u"&OFFSET=1&WIDTH=1&VALUE=7f&" + kHeader + u"&OFFSET=3&WIDTH=1&VALUE=1",
                  {{1, 1}},
                  0,
                  {0x00, 0x7F, 0x00, 0x00}},
        // The merged width, 0x1000F, does not fit 16 bits and stops at
        // 0xFFFF rather than wrapping to 0x000F.
        ParseCase{"MergedWidthStopsAtFFFF",
                  u"&OFFSET=0&WIDTH=10&VALUE=0&OFFSET=10&WIDTH=ffff&VALUE=0",
                  {{0, 0xFFFF}},
                  0,
                  {},
                  0x1000F + 512},
        // The short VALUE fills the first byte; the rest of the range,
        // written before, reads as zeros.
        ParseCase{"ShortValueZeroesTheRestOfItsRange",
                  u"&OFFSET=4&WIDTH=4&VALUE=ffffffff&OFFSET=4&WIDTH=4&VALUE=AB",
                  {{4, 4}},
                  3,
                  {0x00, 0xAB, 0x00, 0x00, 0x00, 0x00}},
        ParseCase{"LongValueKeepsItsLowBytes", u"&OFFSET=4&WIDTH=1&VALUE=332211", {{4, 1}}, 4, {0x11, 0x00}},
        ParseCase{"ZeroDigitsAbove16BitsFit", u"&OFFSET=0000000010&WIDTH=00001&VALUE=7", {{0x10, 1}}, 0x10, {0x07}},
        ParseCase{"EmptyOffsetIsZero", u"&OFFSET=&WIDTH=1&VALUE=9", {{0, 1}}, 0, {0x09}}),
    [](const testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// An element that ends past the image grows it to that end plus 512.
TEST_F(BlockParse, ElementPastTheImageGrowsItToItsEndPlus512) {
  ASSERT_EQ(parse(u"&OFFSET=1&WIDTH=1&VALUE=5&OFFSET=1fe&WIDTH=4&VALUE=04030201"), EFI_SUCCESS);
  EXPECT_EQ(imageSize(), 0x202u + 512u);
  EXPECT_EQ(imageAt(0, 2), (Bytes{0x00, 0x05}));
  EXPECT_EQ(imageAt(0x1FE, 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(ranges(blocks), (std::vector<Range>{{1, 1}, {0x1FE, 4}}));
}

// 0xFFF0 + 0x20 is 0x10010: in 16 bits it would be 0x0010, inside the
// first 512 bytes, and the copy would land 64 KiB past them.
TEST_F(BlockParse, EndAbove64KGrowsTheImageInFullWidth) {
  std::u16string value(64, u'e');
  value[0] = u'1';
  ASSERT_EQ(parse(u"&OFFSET=fff0&WIDTH=20&VALUE=" + value), EFI_SUCCESS);
  EXPECT_EQ(imageSize(), 0x10010u + 512u);
  Bytes expected(32, 0xEE);
  expected[31] = 0x1E;
  EXPECT_EQ(imageAt(0xFFF0, 32), expected);
  EXPECT_EQ(ranges(blocks), (std::vector<Range>{{0xFFF0, 0x20}}));
}

// ---- Refusals -----------------------------------------------------------------------
struct RefusalCase {
  const char *name;
  std::u16string response;
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class BlockParseRefused : public BlockParse, public testing::WithParamInterface<RefusalCase> {};

TEST_P(BlockParseRefused, WithInvalidParameterAndNothingHandedOver) {
  auto *untouchedBlocks = reinterpret_cast<CONFIG_BLOCK *>(0x5A);
  auto *untouchedImage = reinterpret_cast<UINT8 *>(0xA5);
  blocks = untouchedBlocks;
  image = untouchedImage;
  EXPECT_EQ(parse(GetParam().response), EFI_INVALID_PARAMETER);
  EXPECT_EQ(blocks, untouchedBlocks);
  EXPECT_EQ(image, untouchedImage);
  image = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    ConfigParseBlocks, BlockParseRefused,
    testing::Values(RefusalCase{"NoElement", kHeader}, RefusalCase{"ValueMissing", u"&OFFSET=0&WIDTH=2"},
                    RefusalCase{"ValueMissingBeforeTheNextElement", u"&OFFSET=0&WIDTH=2&OFFSET=4&WIDTH=1&VALUE=1"},
                    RefusalCase{"WidthMissing", u"&OFFSET=0&VALUE=12"},
                    RefusalCase{"ValueBeforeWidth", u"&OFFSET=0&VALUE=12&WIDTH=1"},
                    // 0x10000 cut to 16 bits would be offset 0.
                    RefusalCase{"OffsetAbove16Bits", u"&OFFSET=10000&WIDTH=1&VALUE=1"},
                    RefusalCase{"OffsetWithAHighDigitFarUp", u"&OFFSET=1000000000000000000000&WIDTH=1&VALUE=1"},
                    RefusalCase{"WidthAbove16Bits", u"&OFFSET=0&WIDTH=10002&VALUE=1"},
                    RefusalCase{"ALaterElementAbove16Bits", u"&OFFSET=0&WIDTH=1&VALUE=1&OFFSET=fffff&WIDTH=1&VALUE=1"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// Every allocation of a parse that grows its image, failing in turn.
TEST_F(BlockParse, EachFailedAllocationGivesOutOfResourcesWithNothingLeft) {
  const std::u16string response = u"&OFFSET=0&WIDTH=1&VALUE=1&OFFSET=1ff&WIDTH=2&VALUE=0302&OFFSET=0&WIDTH=2&VALUE=0";
  unsigned failing = 1;
  for (;; failing++) {
    SCOPED_TRACE(failing);
    size_t live = pool.liveAllocations();
    pool.platform().memory().faults().failNth = {pool.platform().memory().allocationCount() + failing};
    EFI_STATUS status = parse(response);
    if (status == EFI_SUCCESS) {
      break;
    }
    ASSERT_EQ(status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(pool.liveAllocations(), live);
    ASSERT_LT(failing, 100u);
  }
  // The image and head, three numbers for each of three elements, one
  // growth and a block for each element (the third's offset is already
  // listed, and the merge joins the two): each of them failed once before.
  EXPECT_EQ(failing - 1, 2u + 9u + 1u + 3u);
  EXPECT_EQ(ranges(blocks), (std::vector<Range>{{0, 2}, {0x1FF, 2}}));
}

// ---- Coverage -----------------------------------------------------------------------
struct CoverCase {
  unsigned offset;
  unsigned width;
  bool covered;
};

void PrintTo(const CoverCase &c, std::ostream *out) { *out << c.offset << "/" << c.width; }

class BlockCovers : public testing::TestWithParam<CoverCase> {};

// Blocks 0/2, 4/4 and FFF0/F, linked by hand.
TEST_P(BlockCovers, OnlyARangeInsideOneBlock) {
  CONFIG_BLOCK head{}, first{}, second{}, last{};
  ListInit(&head.Link);
  first.Offset = 0;
  first.Width = 2;
  second.Offset = 4;
  second.Width = 4;
  last.Offset = 0xFFF0;
  last.Width = 0x0F;
  ListInsertBefore(&head.Link, &first.Link);
  ListInsertBefore(&head.Link, &second.Link);
  ListInsertBefore(&head.Link, &last.Link);
  const CoverCase &c = GetParam();
  EXPECT_EQ(BlockListCovers(&head, static_cast<UINT16>(c.offset), static_cast<UINT16>(c.width)), c.covered);
  EXPECT_TRUE(BlockListCovers(nullptr, static_cast<UINT16>(c.offset), static_cast<UINT16>(c.width)));
}

INSTANTIATE_TEST_SUITE_P(BlockListCovers, BlockCovers,
                         testing::Values(CoverCase{0, 2, true}, CoverCase{1, 1, true}, CoverCase{1, 2, false},
                                         CoverCase{2, 1, false}, CoverCase{3, 2, false}, CoverCase{4, 4, true},
                                         CoverCase{7, 1, true}, CoverCase{7, 2, false}, CoverCase{0, 8, false},
                                         CoverCase{0xFFF0, 0x0F, true},
                                         // Ends at 0x10010, which 16 bits would take for 0x0010.
                                         CoverCase{0xFFF0, 0x20, false}, CoverCase{0xFFFF, 1, false}));

TEST(BlockListCovers, AnEmptyListCoversNothing) {
  CONFIG_BLOCK head{};
  ListInit(&head.Link);
  EXPECT_FALSE(BlockListCovers(&head, 0, 1));
}

}  // namespace
