// SPDX-License-Identifier: BSD-2-Clause-Patent
// AML patching: a byte scan of the SSDT image for ten four-character tags.
// Each tag found triggers a fixed rewrite at fixed distances from it; the
// ASL of the SSDT is written so that the expected encoding surrounds every
// tag. No AML is parsed, and no header field is changed.
#include "../core/board_table.h"
#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "acpi.h"

namespace {

// AML encodings the rules look at or write.
constexpr UINT8 AML_EXT_OP_PREFIX = 0x5B;
constexpr UINT8 AML_OP_REGION_OP = 0x80;
constexpr UINT8 AML_BYTE_PREFIX = 0x0A;
constexpr UINT8 AML_WORD_PREFIX = 0x0B;
constexpr UINT8 AML_DWORD_PREFIX = 0x0C;

// A hidden DOS name renames the object that holds the string: its NameSeg
// starts five bytes before the string's text (NameSeg, StringPrefix).
constexpr UINTN DOS_NAME_SEG_DISTANCE = 5;
constexpr UINT8 DOS_NAME_HIDDEN_MARK = 'X';
constexpr UINT8 DOS_NAME_PAD = ' ';

// OperationRegion (LGDN, space, DWordConst offset, length): after the tag
// come the region space, the offset's prefix and value, and the length's
// prefix and value.
constexpr UINTN LGDN_OPCODE_DISTANCE = 2;  // 0x5B 0x80 before the tag
constexpr UINTN LGDN_OFFSET_VALUE = 6;
constexpr UINTN LGDN_LENGTH_PREFIX = 10;
constexpr UINTN LGDN_LENGTH_VALUE = 11;

constexpr UINTN SIDP_VALUE = 5;  // Name (SIDP, BytePrefix value)
constexpr UINTN SIOX_INDEX_CHAR = 3;
constexpr UINTN MODU_TEXT_SIZE = 6;
constexpr UINTN TAG_SIZE = 4;

enum SIO_TAG_RULE : UINT8 { SioRuleDosName, SioRuleLgdn, SioRuleSidp, SioRuleSiox, SioRuleModu };

// One tag with the bytes its rule may touch: Before bytes ahead of the tag
// and Span bytes from the tag's first character on; of those, the rule may
// write from WriteFrom (relative to the tag) on. A match is skipped as a
// whole when its window does not lie wholly inside the image, or when the
// rule could write a byte of the table's header.
struct SIO_AML_TAG {
  UINT32 Name;  // the four characters as one little-endian value
  SIO_TAG_RULE Rule;
  UINT8 DeviceType;  // for DOS-name tags
  UINT8 Instance;
  UINT8 Before;
  UINT8 Span;
  INT8 WriteFrom;
};

// Four characters as the scan reads them: one little-endian load.
constexpr UINT32 TagName(const char (&Text)[TAG_SIZE + 1]) {
  return (UINT32)(UINT8)Text[0] | ((UINT32)(UINT8)Text[1] << 8) | ((UINT32)(UINT8)Text[2] << 16) |
         ((UINT32)(UINT8)Text[3] << 24);
}

constexpr UINT8 DOS_SPAN = BOARD_DOS_NAME_TEXT_SIZE;
constexpr UINT8 LGDN_SPAN = LGDN_LENGTH_VALUE;  // the length's value is checked by its prefix
// A DOS-name rule may write the NameSeg's first byte, five before the tag.
constexpr INT8 DOS_WRITE_FROM = -(INT8)DOS_NAME_SEG_DISTANCE;

constexpr SIO_AML_TAG mTags[] = {
    {TagName("Com1"), SioRuleDosName, SIO_TYPE_UART, 0, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Com2"), SioRuleDosName, SIO_TYPE_UART, 1, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Com3"), SioRuleDosName, SIO_TYPE_UART, 2, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Com4"), SioRuleDosName, SIO_TYPE_UART, 3, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Com5"), SioRuleDosName, SIO_TYPE_UART, 4, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Com6"), SioRuleDosName, SIO_TYPE_UART, 5, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Lpt1"), SioRuleDosName, SIO_TYPE_LPT, 0, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("Lpt2"), SioRuleDosName, SIO_TYPE_LPT, 1, DOS_NAME_SEG_DISTANCE, DOS_SPAN, DOS_WRITE_FROM},
    {TagName("LGDN"), SioRuleLgdn, 0, 0, LGDN_OPCODE_DISTANCE, LGDN_SPAN, LGDN_OFFSET_VALUE},
    {TagName("SIDP"), SioRuleSidp, 0, 0, 0, SIDP_VALUE + 1, SIDP_VALUE},
    {TagName("SIOX"), SioRuleSiox, 0, 0, 0, TAG_SIZE, SIOX_INDEX_CHAR},
    {TagName("Modu"), SioRuleModu, 0, 0, 0, MODU_TEXT_SIZE, 0},
};

// What persists across the matches of one scan.
struct SIO_PATCH_STATE {
  UINT8 *Image;
  UINT32 Length;
  SIO_LGDN_BUFFER *Lgdn;
  SIO_DEVICE_ENTRY *DeviceCursor;  // the next row of the detected chip to look at; null past the last
  UINTN RecordCount;
  BOOLEAN SidpDone;
};

CHAR8 HexChar(UINT8 Nibble) { return (CHAR8)(Nibble < 10 ? '0' + Nibble : 'A' + (Nibble - 10)); }

VOID PutHexByte(UINT8 *Text, UINT8 Value) {
  Text[0] = (UINT8)HexChar(Value >> 4);
  Text[1] = (UINT8)HexChar(Value & 0x0F);
}

// A name shorter than ten bytes ends at a zero byte. A zero written into
// the AML string would end it early and leave the rest of the string to be
// parsed as opcodes, so the name's remaining bytes become spaces instead.
VOID CopyDosName(UINT8 *Text, const UINT8 *Name) {
  UINTN Index = 0;
  for (; Index < BOARD_DOS_NAME_TEXT_SIZE && Name[Index] != 0; Index++) {
    Text[Index] = Name[Index];
  }
  for (; Index < BOARD_DOS_NAME_TEXT_SIZE; Index++) {
    Text[Index] = DOS_NAME_PAD;
  }
}

// Each DOS-name record of the device's board block either supplies the ten
// name bytes or hides the name; records too short to hold a name are
// stepped over, so no byte beyond a record is read.
VOID ApplyDosName(SIO_PATCH_STATE *State, UINTN P, const SIO_AML_TAG *Tag) {
  const UINT8 *Header = SioBoardDevice(Tag->DeviceType, Tag->Instance);
  if (Header == nullptr) {
    return;
  }
  for (const UINT8 *Record = SioNextBlockRecordOf(Header, BOARD_RECORD_DOS_NAME, BOARD_DOS_NAME_SIZE);
       Record != nullptr; Record = SioNextBlockRecordOf(Record, BOARD_RECORD_DOS_NAME, BOARD_DOS_NAME_SIZE)) {
    if (Record[BOARD_DOS_NAME_PRESENT] != 0) {
      CopyDosName(State->Image + P, Record + BOARD_DOS_NAME_TEXT);
    } else {
      State->Image[P - DOS_NAME_SEG_DISTANCE] = DOS_NAME_HIDDEN_MARK;
    }
  }
}

// The first LGDN tag fills the buffer from the device table; the cursor
// and count persist, so later tags add nothing.
VOID FillLgdnBuffer(SIO_PATCH_STATE *State) {
  SIO_DEVICE_ENTRY *Row = SioChipRow(State->DeviceCursor);
  for (; Row != nullptr && State->RecordCount < SIO_LGDN_RECORD_COUNT; Row = SioChipRow(Row + 1)) {
    if (Row->Type == SIO_TYPE_CHIP) {
      continue;
    }
    SIO_LGDN_RECORD *Record = &State->Lgdn->Record[State->RecordCount++];
    Record->Mode = Row->Mode;
    Record->BaseHigh = (UINT8)(Row->BaseAddress >> 8);
    Record->BaseLow = (UINT8)Row->BaseAddress;
    Record->Ldn = Row->Ldn;
  }
  State->DeviceCursor = Row;
}

// Bytes of the region length's value for its prefix; 0 for a prefix that
// is not an integer constant the rule knows. The byte, word and dword
// prefixes are consecutive codes, and each doubles the width before it.
UINTN LengthWidth(UINT8 Prefix) {
  static_assert(AML_WORD_PREFIX == AML_BYTE_PREFIX + 1 && AML_DWORD_PREFIX == AML_BYTE_PREFIX + 2,
                "consecutive integer prefixes");
  UINT8 Step = (UINT8)(Prefix - AML_BYTE_PREFIX);
  return Step <= AML_DWORD_PREFIX - AML_BYTE_PREFIX ? (UINTN)1 << Step : 0;
}

// An LGDN tag that names the operation region gets the buffer's address
// and size. The length's prefix is checked before anything is written: a
// region whose length is not a known constant, or whose value would run
// past the image, is left as it stands.
VOID ApplyLgdn(SIO_PATCH_STATE *State, UINTN P) {
  if (State->Lgdn == nullptr) {
    return;
  }
  FillLgdnBuffer(State);
  UINT8 *Image = State->Image;
  if (Image[P - 2] != AML_EXT_OP_PREFIX || Image[P - 1] != AML_OP_REGION_OP) {
    return;
  }
  UINTN Width = LengthWidth(Image[P + LGDN_LENGTH_PREFIX]);
  if (Width == 0 || P + LGDN_LENGTH_VALUE + Width > State->Length) {
    return;
  }
  StoreU32(Image + P + LGDN_OFFSET_VALUE, (UINT32)(UINTN)State->Lgdn);
  // The buffer's size, little-endian, in the length's own width.
  for (UINTN Index = 0; Index < Width; Index++) {
    Image[P + LGDN_LENGTH_VALUE + Index] = (UINT8)(sizeof(SIO_LGDN_BUFFER) >> (8 * Index));
  }
}

// Kept out of the scan loop: inlined there, the rules' code spills the
// loop's registers and costs more bytes than the call.
__attribute__((noinline)) VOID ApplyTag(SIO_PATCH_STATE *State, UINTN P, const SIO_AML_TAG *Tag) {
  UINT8 *Image = State->Image;
  switch (Tag->Rule) {
    case SioRuleDosName:
      ApplyDosName(State, P, Tag);
      break;
    case SioRuleLgdn:
      ApplyLgdn(State, P);
      break;
    case SioRuleSidp:
      if (!State->SidpDone) {
        Image[P + SIDP_VALUE] = (UINT8)gSioChipContext.IndexPort;
        State->SidpDone = TRUE;
      }
      break;
    case SioRuleSiox:
      Image[P + SIOX_INDEX_CHAR] = (UINT8)HexChar(gSioChipContext.ChipIndex & 0x0F);
      break;
    case SioRuleModu:
      PutHexByte(Image + P, gSioChipContext.ChipId1);
      PutHexByte(Image + P + 2, gSioChipContext.ChipId2);
      PutHexByte(Image + P + 4, gSioChipContext.ChipIndex);
      break;
  }
}

// The characters that the tags hold at the places from First to Last, as
// a set of their low six bits: a byte whose bit is clear is none of them
// (a byte with a set bit may still be none of them).
constexpr UINT64 TagChars(UINTN First, UINTN Last) {
  UINT64 Set = 0;
  for (const SIO_AML_TAG &Tag : mTags) {
    for (UINTN Place = First; Place <= Last; Place++) {
      Set |= 1ull << ((Tag.Name >> (8 * Place)) & 63);
    }
  }
  return Set;
}

constexpr BOOLEAN MayBeTagChar(UINT64 Set, UINT8 Char) { return ((Set >> (Char & 63)) & 1) != 0; }

constexpr UINT64 mTagFirstChars = TagChars(0, 0);
constexpr UINT64 mTagAnyChars = TagChars(0, TAG_SIZE - 1);

// An offset whose byte begins a tag gets one four-byte load, compared with
// each tag's value.
const SIO_AML_TAG *TagAt(const UINT8 *Image, UINTN P) {
  if (!MayBeTagChar(mTagFirstChars, Image[P])) {
    return nullptr;
  }
  UINT32 Here;
  __builtin_memcpy(&Here, Image + P, sizeof(Here));
  for (const SIO_AML_TAG &Tag : mTags) {
    if (Here == Tag.Name) {
      return &Tag;
    }
  }
  return nullptr;
}

// No rule may change a header field: a Length grown by a rule would make
// the table claim bytes beyond what was read.
BOOLEAN WindowFits(const SIO_AML_TAG *Tag, UINTN P, UINT32 Length) {
  return P >= Tag->Before && Tag->Span <= Length - P &&
         (INTN)P + Tag->WriteFrom >= (INTN)sizeof(EFI_ACPI_DESCRIPTION_HEADER);
}

// The buffer must lie below 4 GiB, since the table holds only the low 32
// bits of its address; pool of this type may lie anywhere, so it comes
// from pages with a maximum address. It stays allocated for the OS.
// The page's last byte is checked against the bound as well.
SIO_LGDN_BUFFER *AllocateLgdnBuffer() {
  UINT8 *Page = (UINT8 *)AllocateNvsPagesBelow4GiB(1);
  if (Page == nullptr || (UINTN)Page + EFI_PAGE_SIZE - 1 > 0xFFFFFFFF) {
    return nullptr;
  }
  MemZero(Page, EFI_PAGE_SIZE);
  return (SIO_LGDN_BUFFER *)Page;
}

}  // namespace

// Image is a whole table: the header is scanned like the AML, but a match
// whose rule could write into the header is skipped, so an image no longer
// than a header comes out unchanged.
VOID SioPatchSsdtImage(UINT8 *Image, UINT32 Length, SIO_LGDN_BUFFER *Lgdn) {
  if (Image == nullptr || Length < TAG_SIZE) {
    return;
  }
  SIO_PATCH_STATE State = {Image, Length, Lgdn, gSioDeviceTable, 0, FALSE};
  // Bytes a rule has just written after P are scanned like any others.
  for (UINTN P = 0; P <= Length - TAG_SIZE;) {
    // A byte that no tag holds anywhere lies in no match: none begins at P
    // or in the three offsets after it.
    if (!MayBeTagChar(mTagAnyChars, Image[P + TAG_SIZE - 1])) {
      P += TAG_SIZE;
      continue;
    }
    const SIO_AML_TAG *Tag = TagAt(Image, P);
    if (Tag != nullptr && WindowFits(Tag, P, Length)) {
      ApplyTag(&State, P, Tag);
    }
    P++;
  }
}

EFI_STATUS SioPatchSsdt(VOID *Table) {
  if (Table == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Length = LoadU32((UINT8 *)Table + __builtin_offsetof(EFI_ACPI_DESCRIPTION_HEADER, Length));
  if (Length < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a buffer the LGDN rule is skipped and the region keeps its
  // placeholder; every other rule still applies.
  SIO_LGDN_BUFFER *Lgdn = AllocateLgdnBuffer();
  SioPatchSsdtImage((UINT8 *)Table, Length, Lgdn);
  return Lgdn == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
