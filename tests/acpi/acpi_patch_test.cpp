// SPDX-License-Identifier: BSD-2-Clause-Patent
// The AML patch over small hand-built tables, each held in a heap block of
// exactly its size so that a rule reading or writing past either end is
// caught by the address sanitizer. Most cases give only the AML, which
// follows a plain 36-byte header that must come out unchanged.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acpi/acpi.h"
#include "core/board_table.h"
#include "platform/platform_support.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/nv_store.h"
#include "support/byte_builder.h"
#include "support/case_printer.h"
#include "support/sim_test_support.h"

namespace {

using test::Bytes;
using test::le32;
using test::operator+;
using test::PrintTo;

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes noops(size_t n) { return Bytes(n, 0xA3); }
// Name (SEG, "value")
Bytes nameString(const std::string &seg, const std::string &value) {
  return Bytes{0x08} + text(seg) + Bytes{0x0D} + text(value) + Bytes{0x00};
}
// OperationRegion (LGDN, SystemMemory, 0xFFFF0000, <length>)
Bytes region(const Bytes &length) {
  return Bytes{0x5B, 0x80, 'L', 'G', 'D', 'N', 0x00, 0x0C, 0x00, 0x00, 0xFF, 0xFF} + length;
}
Bytes sidp(uint8_t value) { return Bytes{0x08, 'S', 'I', 'D', 'P', 0x0A, value}; }

// Signature, Length (filled in per table), revision, checksum, OEM ID at
// 10, OEM table ID at 16, OEM revision at 24, creator ID and revision.
Bytes PlainHeader() {
  return text("SSDT") + Bytes{0, 0, 0, 0, 0x02, 0x00} + text("MARLOW") + text(std::string("SIOACPI\0", 8)) +
         Bytes{0x01, 0, 0, 0} + text("INTL") + Bytes{0x25, 0x09, 0x20, 0x20};
}
Bytes headerWith(size_t offset, const Bytes &field) {
  Bytes header = PlainHeader();
  std::copy(field.begin(), field.end(), header.begin() + offset);
  return header;
}
Bytes withLength(Bytes table) {
  uint32_t length = static_cast<uint32_t>(table.size());
  std::memcpy(table.data() + 4, &length, 4);
  return table;
}

Bytes dosName(const std::string &name) { return Bytes{0x03, 0x0D, 0x01} + text(name); }
Bytes hiddenName() { return Bytes{0x03, 0x0D, 0x00} + Bytes(10, 0); }
Bytes device(uint8_t type, uint8_t instance) { return {0x00, 0x04, type, instance}; }

// Blocks for Com1 to Com6 and Lpt2, each showing one way a board treats a
// port's DOS name.
Bytes Board() {
  return device(SIO_TYPE_UART, 0) + dosName("SERIAL-A  ") +                 // Com1 named
         device(SIO_TYPE_UART, 1) + hiddenName() +                          // Com2 hidden
         device(SIO_TYPE_UART, 2) + dosName("FIRST-NAME") + hiddenName() +  // Com3 both, in turn
         device(SIO_TYPE_UART, 3) + Bytes{0x02, 0x04, 0x01, 0x00} +         // Com4 no name record
         device(SIO_TYPE_UART, 4) + Bytes{0x03, 0x05, 0x01, 'A', 'B'} +     // Com5 record too short
         device(SIO_TYPE_UART, 5) + dosName("ABCDSIOX  ") +                 // Com6 name holding a tag
         device(SIO_TYPE_LPT, 1) + dosName("PRINTER-2 ") + Bytes{0xFF};     // Lpt2 named
}

constexpr SIO_DEVICE_ENTRY Row(uint8_t index, uint8_t type, uint8_t mode, uint16_t base, uint8_t ldn) {
  return {0x02, 0x16, index, type, 0, mode, base, 0, ldn, 0, 0};
}
constexpr SIO_DEVICE_ENTRY End() { return {}; }

// Points the driver's module state at test data and restores it after.
class AmlPatch : public testing::Test {
 protected:
  void SetUp() override {
    savedContext_ = gSioChipContext;
    savedTable_ = gSioDeviceTable;
    gSioChipContext = {0x00, 0x02, 0x16, 0x004E, 0};
    useDevices({Row(0, SIO_TYPE_UART, 1, 0x03E8, 0), Row(0, SIO_TYPE_CHIP, 0, 0x4E, 0), End()});
    useBoard(Board());
  }
  void TearDown() override {
    gSioChipContext = savedContext_;
    gSioDeviceTable = savedTable_;
    gSioBoardTable = nullptr;
    gSioBoardTableEnd = nullptr;
  }
  void useDevices(std::vector<SIO_DEVICE_ENTRY> rows) {
    devices_ = std::move(rows);
    gSioDeviceTable = devices_.data();
  }
  void useBoard(const Bytes &bytes) {
    board_.reset(new uint8_t[bytes.size()]);
    std::memcpy(board_.get(), bytes.data(), bytes.size());
    gSioBoardTable = board_.get();
    gSioBoardTableEnd = board_.get() + bytes.size();
  }
  void noBoard() {
    gSioBoardTable = nullptr;
    gSioBoardTableEnd = nullptr;
  }
  // Patches a copy of the image held in a block of exactly its size.
  Bytes patchImage(const Bytes &image, SIO_LGDN_BUFFER *lgdn) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[image.size() ? image.size() : 1]);
    std::memcpy(block.get(), image.data(), image.size());
    SioPatchSsdtImage(block.get(), static_cast<UINT32>(image.size()), lgdn);
    return Bytes(block.get(), block.get() + image.size());
  }
  Bytes patchImage(const Bytes &image) { return patchImage(image, &lgdn_); }
  // Patches the AML of a table with a plain header and returns the AML.
  Bytes patch(const Bytes &aml, SIO_LGDN_BUFFER *lgdn) {
    Bytes table = withLength(PlainHeader() + aml);
    Bytes patched = patchImage(table, lgdn);
    EXPECT_EQ(Bytes(patched.begin(), patched.begin() + 36), Bytes(table.begin(), table.begin() + 36))
        << "the header changed";
    return Bytes(patched.begin() + 36, patched.end());
  }
  Bytes patch(const Bytes &aml) { return patch(aml, &lgdn_); }
  SIO_LGDN_BUFFER lgdn_{};

 private:
  SIO_CHIP_CONTEXT savedContext_;
  SIO_DEVICE_ENTRY *savedTable_;
  std::vector<SIO_DEVICE_ENTRY> devices_;
  std::unique_ptr<uint8_t[]> board_;
};

struct Edit {
  size_t offset;
  Bytes bytes;
};

struct PatchCase {
  const char *name;
  Bytes image;              // the AML after the header
  std::vector<Edit> edits;  // the expected changes in it; all other bytes stay
  uint8_t chipIndex = 0;
  uint16_t indexPort = 0x4E;
  bool board = true;
  Bytes boardBytes = {};  // empty: the common board
  Bytes header = PlainHeader();
};

class PatchRules : public AmlPatch, public testing::WithParamInterface<PatchCase> {};

TEST_P(PatchRules, ChangeExactlyTheExpectedBytes) {
  const PatchCase &c = GetParam();
  gSioChipContext.ChipIndex = c.chipIndex;
  gSioChipContext.IndexPort = c.indexPort;
  if (!c.board) {
    noBoard();
  } else if (!c.boardBytes.empty()) {
    useBoard(c.boardBytes);
  }
  Bytes table = withLength(c.header + c.image);
  Bytes expected = table;
  for (const Edit &edit : c.edits) {
    std::copy(edit.bytes.begin(), edit.bytes.end(), expected.begin() + 36 + edit.offset);
  }
  EXPECT_EQ(patchImage(table), expected);
}

// In nameString(seg, value) placed after n bytes of AML, the NameSeg is at
// n+1 and the value's first character at n+6 (table offsets 36 more).
std::vector<PatchCase> PatchCases() {
  return {
      {"NoTagsAndNearMissesStayUnchanged",
       noops(6) + nameString("_DDN", "Com7 (SIO)") + nameString("_DDN", "Lpt3 (SIO)") +
           nameString("_DDN", "com1 (SIO)") + text("LGDn SIDp SIOx modu COM1"),
       {}},
      {"PresentNameReplacesTenCharacters", noops(3) + nameString("_DDN", "Com1 (SIO)"), {{9, text("SERIAL-A  ")}}},
      {"HiddenNameRenamesTheObjectOnly", noops(3) + nameString("_DDN", "Com2 (SIO)"), {{4, text("X")}}},
      {"NameThenHiddenAppliesBothInTurn",
       noops(3) + nameString("_DDN", "Com3 (SIO)"),
       {{4, text("X")}, {9, text("FIRST-NAME")}}},
      {"BlockWithoutNameRecord", noops(3) + nameString("_DDN", "Com4 (SIO)"), {}},
      {"NameRecordTooShortIsSteppedOver", noops(3) + nameString("_DDN", "Com5 (SIO)"), {}},
      // Length 12: the name's tenth byte would be the end record's kind.
      {"NameRecordOneByteShortIsSteppedOver",
       noops(3) + nameString("_DDN", "Com1 (SIO)"),
       {},
       0,
       0x4E,
       true,
       device(SIO_TYPE_UART, 0) + Bytes{0x03, 0x0C, 0x01} + text("ABCDEFGHI") + Bytes{0xFF}},
      // A name ended by a zero byte is padded with spaces: a zero inside the
      // string would end it early and corrupt the AML after it.
      {"ShortNameIsPaddedWithSpaces",
       noops(3) + nameString("_DDN", "Com1 (SIO)"),
       {{9, text("COM1      ")}},
       0,
       0x4E,
       true,
       device(SIO_TYPE_UART, 0) + dosName(std::string("COM1\0\xEE\0\0\0\0", 10)) + Bytes{0xFF}},
      {"LptNamedFromItsOwnBlock", noops(3) + nameString("_DDN", "Lpt2 (SIO)"), {{9, text("PRINTER-2 ")}}},
      {"NoBlockForTheDevice", noops(3) + nameString("_DDN", "Lpt1 (SIO)"), {}},
      {"NoBoardTable", noops(3) + nameString("_DDN", "Com1 (SIO)"), {}, 0, 0x4E, false},
      // The copied name holds "SIOX": the scan goes on over the bytes the
      // rule has just written and patches it as well.
      {"WrittenBytesAreScannedToo", noops(3) + nameString("_DDN", "Com6 (SIO)"), {{9, text("ABCDSIO0  ")}}},
      {"OnlyTheFirstSidpChanges", sidp(0xFF) + sidp(0xFF), {{6, {0x2E}}}, 0, 0x162E},
      {"SioxAndModuForChip0", text("xSIOX") + Bytes{0x0D} + text("Module"), {{4, text("0")}, {6, text("021600")}}},
      {"SioxAndModuForChip1A",
       text("xSIOX") + Bytes{0x0D} + text("Module"),
       {{4, text("A")}, {6, text("02161A")}},
       0x1A},
      // A tag that starts in the header is found; its rule writes the
      // first byte after it.
      {"HeaderBytesAreScanned", text("X"), {{0, text("0")}}, 0, 0x4E, true, {}, headerWith(33, text("SIO"))},
      // A match whose rule could write into the header is skipped whole: a
      // rule changes no header field. Com2 is hidden: its 'X' would land in
      // the Length field, and the table would claim 22 KB it does not have.
      {"ComTagInTheOemId", noops(8), {}, 0, 0x4E, true, {}, headerWith(10, text("Com2  "))},
      {"ModuInTheOemRevision", noops(8), {}, 0, 0x4E, true, {}, headerWith(24, text("Modu"))},
      // Com3 both names and hides: at offset 38 the 'X' would land at 33, so
      // the name after the header is not copied either.
      {"ComTagAt38WhoseNameSegIsInTheHeader", noops(1) + Bytes{0x0D} + text("Com3 (SIO)") + Bytes{0}, {}},
      // Com1 is named and would write only after the header; the match is
      // skipped all the same, since its rule may write five bytes before.
      {"NameSegWouldStartInTheHeader", text("\x0D") + text("Com1 (SIO)") + Bytes{0}, {}},
      {"ComTagAt41RenamesTheFirstAmlByte",
       text("_DDN") + Bytes{0x0D} + text("Com2 (SIO)") + Bytes{0},
       {{0, text("X")}}},
      // A skipped SIDP in the header is not the one SIDP patch.
      {"SidpInTheHeaderIsNotTheFirst", sidp(0xFF), {{6, {0x4E}}}, 0, 0x4E, true, {}, headerWith(10, text("SIDP"))},
      // Matches too close to the end for their rule are skipped whole.
      {"NameWouldRunPastTheEnd", noops(3) + Bytes{0x08} + text("_DDN") + Bytes{0x0D} + text("Com1 (SI"), {}},
      {"ModuWithoutItsSixCharacters", noops(2) + text("Modul"), {}},
      {"SidpWithoutItsValue", noops(2) + Bytes{0x08} + text("SIDP") + Bytes{0x0A}, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Tags, PatchRules, testing::ValuesIn(PatchCases()),
                         [](const auto &info) { return std::string(info.param.name); });

Bytes records(std::initializer_list<Bytes> filled) {
  Bytes all;
  for (const Bytes &record : filled) {
    all = all + record;
  }
  all.resize(16, 0);
  return all;
}
Bytes bufferBytes(const SIO_LGDN_BUFFER &lgdn) {
  const auto *p = reinterpret_cast<const uint8_t *>(&lgdn);
  return Bytes(p, p + sizeof lgdn);
}

struct LengthCase {
  uint8_t prefix;
  Bytes written;
};

TEST_F(AmlPatch, RegionGetsTheBufferAddressAndALengthOfItsPrefixWidth) {
  for (const LengthCase &c :
       {LengthCase{0x0A, {0x10}}, LengthCase{0x0B, {0x10, 0x00}}, LengthCase{0x0C, {0x10, 0x00, 0x00, 0x00}}}) {
    // The placeholder length is all 0xEE, and one byte follows it.
    Bytes image = noops(3) + region(Bytes{c.prefix} + Bytes(c.written.size(), 0xEE)) + Bytes{0x77};
    Bytes expected = image;
    Bytes address = le32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&lgdn_)));
    std::copy(address.begin(), address.end(), expected.begin() + 3 + 8);
    std::copy(c.written.begin(), c.written.end(), expected.begin() + 3 + 13);
    EXPECT_EQ(patch(image), expected) << "prefix " << int(c.prefix);
  }
}

TEST_F(AmlPatch, TwoRegionsGetTheSameBufferFilledOnce) {
  Bytes image = noops(3) + region({0x0A, 0x00}) + noops(4) + region({0x0B, 0x00, 0x00});
  Bytes patched = patch(image);
  EXPECT_EQ(Bytes(patched.begin() + 11, patched.begin() + 15), Bytes(patched.begin() + 29, patched.begin() + 33));
  EXPECT_EQ(patched[16], 0x10);
  EXPECT_EQ(Bytes(patched.begin() + 34, patched.end()), Bytes({0x10, 0x00}));
  EXPECT_EQ(bufferBytes(lgdn_), records({{0x01, 0x03, 0xE8, 0x00}}));
}

TEST_F(AmlPatch, LgdnThatIsNoUsableRegionWritesNothingButFillsTheBuffer) {
  struct Case {
    const char *name;
    Bytes image;
  } cases[] = {
      {"FieldOfTheRegion", noops(3) + Bytes{0x5B, 0x81, 0x0B} + text("LGDN") + noops(8)},
      {"UnknownLengthPrefix", noops(3) + region({0x0D, 0x10, 0x00})},
      // OneOp and the QWord prefix, just below and above the byte-to-dword
      // prefixes, are not lengths the rule writes either.
      {"OneOpLength", noops(3) + region({0x01, 0x10, 0x00, 0x00, 0x00})},
      {"QWordLength", noops(3) + region({0x0E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) + noops(8)},
      {"LengthValuePastTheEnd", noops(3) + region({0x0C, 0x00, 0x00})},
  };
  for (const Case &c : cases) {
    lgdn_ = {};
    EXPECT_EQ(patch(c.image), c.image) << c.name;
    EXPECT_EQ(bufferBytes(lgdn_), records({{0x01, 0x03, 0xE8, 0x00}})) << c.name;
  }
}

TEST_F(AmlPatch, WithoutABufferTheRegionKeepsItsPlaceholder) {
  Bytes image = noops(3) + region({0x0B, 0x00, 0x10}) + text("SIOX");
  Bytes expected = image;
  expected.back() = '0';
  EXPECT_EQ(patch(image, nullptr), expected);
}

// Whole images, header included: each match is skipped, writes nothing and
// fills no record.
TEST_F(AmlPatch, MatchesAtTheImagesEdgesOrInTheHeaderAreSkippedWhole) {
  struct Case {
    const char *name;
    Bytes image;
  } cases[] = {
      {"LgdnTooCloseToTheStart", Bytes{0x80} + text("LGDN") + noops(12)},
      {"ImageShorterThanATag", text("Com")},
      // Its length prefix would be read ten bytes past the table's end.
      {"LgdnEndingAtTheLastByte", withLength(PlainHeader() + noops(3) + Bytes{0x5B, 0x80} + text("LGDN"))},
      {"LgdnRegionInTheHeader", withLength(headerWith(22, Bytes{0x5B, 0x80} + text("LGDN")) + noops(16))},
  };
  for (const Case &c : cases) {
    lgdn_ = {};
    EXPECT_EQ(patchImage(c.image), c.image) << c.name;
    EXPECT_EQ(bufferBytes(lgdn_), records({})) << c.name;
  }
}

struct RecordCase {
  const char *name;
  std::vector<SIO_DEVICE_ENTRY> rows;
  Bytes buffer;
};

TEST_F(AmlPatch, BufferRecordsFollowTheDeviceTable) {
  const RecordCase cases[] = {
      {"FiveEligibleRowsGiveFour",
       {Row(0, SIO_TYPE_UART, 1, 0x03E8, 0), Row(1, SIO_TYPE_UART, 1, 0x02F8, 9), Row(0, SIO_TYPE_CHIP, 0, 0x4E, 0),
        Row(0, SIO_TYPE_UART, 0, 0x0000, 1), Row(0, SIO_TYPE_WDT, 2, 0x0A00, 8), Row(0, SIO_TYPE_LPT, 1, 0x0378, 3),
        Row(0, SIO_TYPE_UART, 1, 0x02E8, 5), End()},
       records({{1, 0x03, 0xE8, 0}, {0, 0x00, 0x00, 1}, {2, 0x0A, 0x00, 8}, {1, 0x03, 0x78, 3}})},
      {"FewerRowsLeaveZeros", {Row(0, SIO_TYPE_WDT, 0, 0x0000, 8), End()}, records({{0, 0, 0, 8}})},
      {"NoEligibleRow", {Row(0, SIO_TYPE_CHIP, 0, 0x4E, 0), Row(3, SIO_TYPE_UART, 1, 0x3F8, 0), End()}, records({})},
  };
  for (const RecordCase &c : cases) {
    useDevices(c.rows);
    lgdn_ = {};
    patch(noops(3) + region({0x0A, 0x00}));
    EXPECT_EQ(bufferBytes(lgdn_), c.buffer) << c.name;
  }
}

// The full patch with its buffer from the platform's memory.
class SsdtPatch : public AmlPatch {
 protected:
  void SetUp() override {
    AmlPatch::SetUp();
    FirmwareServicesConstructor(nullptr, platform.systemTable());
  }
  // A table: header with its Length, then AML.
  static Bytes table(const Bytes &aml) {
    Bytes header(36, 0);
    std::memcpy(header.data(), "SSDT", 4);
    uint32_t length = static_cast<uint32_t>(36 + aml.size());
    std::memcpy(header.data() + 4, &length, 4);
    return header + aml;
  }
  EFI_STATUS patchTable(Bytes *image) { return SioPatchSsdt(image->data()); }
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
};

TEST_F(SsdtPatch, BufferLiesBelow4GiBAndItsFullAddressIsInTheRegion) {
  Bytes image = table(region({0x0A, 0x00}));
  ASSERT_EQ(patchTable(&image), EFI_SUCCESS);
  uint32_t address;
  std::memcpy(&address, image.data() + 36 + 8, 4);
  const sim::Allocation *buffer = platform.memory().find(reinterpret_cast<void *>(uintptr_t(address)));
  ASSERT_NE(buffer, nullptr) << "the region points at no live allocation";
  EXPECT_EQ(buffer->address, address) << "the low 32 bits are the whole address";
  EXPECT_EQ(buffer->type, EfiACPIMemoryNVS);
  EXPECT_TRUE(platform.memory().contains(reinterpret_cast<void *>(uintptr_t(address)), 16));
  EXPECT_EQ(
      Bytes(reinterpret_cast<uint8_t *>(uintptr_t(address)), reinterpret_cast<uint8_t *>(uintptr_t(address)) + 16),
      records({{0x01, 0x03, 0xE8, 0x00}}));
  EXPECT_EQ(image[36 + 13], 0x10);
}

TEST_F(SsdtPatch, FailedBufferAllocationLeavesTheRegionAndPatchesTheRest) {
  platform.memory().faults().failIf = [](const sim::Allocation &a) { return a.type == EfiACPIMemoryNVS; };
  Bytes image = table(region({0x0A, 0x00}) + text("SIOX"));
  Bytes expected = image;
  expected.back() = '0';
  EXPECT_EQ(patchTable(&image), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(image, expected);
}

TEST_F(SsdtPatch, TableShorterThanItsHeaderIsRefusedWithoutAllocation) {
  Bytes image = table(text("SIOX"));
  uint32_t length = 20;
  std::memcpy(image.data() + 4, &length, 4);
  Bytes before = image;
  unsigned allocations = platform.memory().allocationCount();
  EXPECT_EQ(patchTable(&image), EFI_INVALID_PARAMETER);
  EXPECT_EQ(image, before);
  EXPECT_EQ(platform.memory().allocationCount(), allocations);
}

}  // namespace
