// SPDX-License-Identifier: BSD-2-Clause-Patent
// Parsing a buffer-storage response into its image and block list, and
// the coverage test of a list.
#include "config_blocks.h"

#include "../platform/base_lib.h"
#include "../platform/platform_support.h"
#include "config_string.h"

namespace {

// An element's range: its OFFSET and WIDTH numbers.
constexpr UINTN RANGE_NUMBERS = 2;
// Aligned as text: the compiler would align an array of 16 bytes or more
// to 16 bytes and pad the image before it.
alignas(CHAR16) const CHAR16 KeywordWidth[] = u"&WIDTH=";
alignas(CHAR16) const CHAR16 KeywordValue[] = u"&VALUE=";
// The keywords of an element's OFFSET, WIDTH and VALUE numbers, in order.
const CHAR16 *const ElementKeywords[RANGE_NUMBERS + 1] = {ConfigKeywordOffset, KeywordWidth, KeywordValue};

// The widest range one block records.
constexpr UINTN BLOCK_WIDTH_MAX = 0xFFFF;

UINT64 KeywordLength(const CHAR16 *Keyword) { return WStrLength(Keyword); }

CONFIG_BLOCK *BlockOf(LIST_LINK *Link) { return (CONFIG_BLOCK *)Link; }

// Whether the OFFSET or WIDTH number decoded into the Count bytes at Bytes
// (one byte at least) fits 16 bits, then its value. A number whose bytes
// above the first two are not all zeros is refused rather than cut.
BOOLEAN ReadU16Number(const UINT8 *Bytes, UINT64 Count, UINT16 *Value) {
  for (UINT64 Index = sizeof(UINT16); Index < Count; Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  *Value = (UINT16)(Count > 1 ? Bytes[0] | Bytes[1] << 8 : Bytes[0]);
  return TRUE;
}

// Puts a block for Offset and Width into the sorted list, in front of the
// first block with a larger Offset, or at the tail. A block that already
// has this Offset stays in front of the new one, and the merge joins the
// two into one of the larger Width.
EFI_STATUS InsertBlock(CONFIG_BLOCK *Head, UINT16 Offset, UINT16 Width) {
  LIST_LINK *Link = Head->Link.Next;
  while (Link != &Head->Link && BlockOf(Link)->Offset <= Offset) {
    Link = Link->Next;
  }
  CONFIG_BLOCK *New = (CONFIG_BLOCK *)PoolAllocateZero(sizeof(CONFIG_BLOCK));
  if (New == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  New->Offset = Offset;
  New->Width = Width;
  ListInsertBefore(Link, &New->Link);
  return EFI_SUCCESS;
}

// Joins every block that starts at or before the end of the one in front
// of it into that one.
VOID MergeBlocks(CONFIG_BLOCK *Head) {
  LIST_LINK *Link = Head->Link.Next;
  while (Link != &Head->Link && Link->Next != &Head->Link) {
    CONFIG_BLOCK *Current = BlockOf(Link);
    CONFIG_BLOCK *Next = BlockOf(Link->Next);
    UINTN CurrentEnd = (UINTN)Current->Offset + Current->Width;
    if (Next->Offset > CurrentEnd) {
      Link = Link->Next;
      continue;
    }
    UINTN NextEnd = (UINTN)Next->Offset + Next->Width;
    if (NextEnd > CurrentEnd) {
      UINTN Merged = NextEnd - Current->Offset;
      Current->Width = (UINT16)(Merged < BLOCK_WIDTH_MAX ? Merged : BLOCK_WIDTH_MAX);
    }
    ListRemove(&Next->Link);
    PoolFree(Next);
  }
}

// Copies each element into the image, growing it as needed, and records
// its range.
EFI_STATUS ParseElements(const CHAR16 *Response, CONFIG_BLOCK *Head, UINT8 **Image, UINTN *ImageSize) {
  const CHAR16 *Cursor = WStrFind(Response, ConfigKeywordOffset);
  if (Cursor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (;;) {
    // The OFFSET, WIDTH and VALUE numbers, each after its keyword; an
    // element that does not start with its OFFSET ends the elements. Each
    // number ends at the next "&" or the end. Bytes holds the number last
    // decoded: after the loop, the VALUE's.
    UINT16 Range[RANGE_NUMBERS] = {};
    UINT8 *Bytes = nullptr;
    UINT64 Decoded = 0;
    for (UINTN Field = 0;; Field++) {
      if (!ConfigStartsWith(Cursor, ElementKeywords[Field])) {
        return Field == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
      }
      Cursor += KeywordLength(ElementKeywords[Field]);
      UINT64 Digits = 0;
      EFI_STATUS Status = ConfigDecodeNumber(Cursor, &Bytes, &Digits);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Cursor += Digits;
      Decoded = (Digits + 1) / 2;
      if (Field == RANGE_NUMBERS) {
        break;
      }
      BOOLEAN Fits = ReadU16Number(Bytes, Decoded, &Range[Field]);
      PoolFree(Bytes);
      if (!Fits) {
        return EFI_INVALID_PARAMETER;
      }
    }
    UINT16 Offset = Range[0];
    UINT16 Width = Range[1];

    UINTN End = (UINTN)Offset + Width;
    if (End > *ImageSize) {
      // The image only grows and always exists: a zeroed larger one takes
      // its bytes and it is released, with none of the general
      // reallocation's checks for a missing or shrinking buffer.
      UINTN NewSize = End + CONFIG_IMAGE_MIN_SIZE;
      UINT8 *Grown = (UINT8 *)PoolAllocateZero(NewSize);
      if (Grown == nullptr) {
        PoolFree(Bytes);
        return EFI_OUT_OF_RESOURCES;
      }
      MemCopy(Grown, *Image, *ImageSize);
      PoolFree(*Image);
      *Image = Grown;
      *ImageSize = NewSize;
    }
    // A VALUE shorter than its range fills the range's first bytes; the
    // rest of the range reads as zeros.
    UINTN Copied = Decoded < Width ? (UINTN)Decoded : Width;
    MemCopy(*Image + Offset, Bytes, Copied);
    MemZero(*Image + Offset + Copied, Width - Copied);
    PoolFree(Bytes);

    EFI_STATUS Status = InsertBlock(Head, Offset, Width);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
}

}  // namespace

// Not inlined: in its one caller its locals would join those of the IFR
// walk and spill to the stack, which costs the setup image more bytes than
// the call.
__attribute__((noinline)) EFI_STATUS ConfigParseBlocks(const CHAR16 *Response, CONFIG_BLOCK **BlockList,
                                                       UINT8 **Image) {
  UINTN ImageSize = CONFIG_IMAGE_MIN_SIZE;
  UINT8 *Storage = (UINT8 *)PoolAllocateZero(ImageSize);
  if (Storage == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CONFIG_BLOCK *Head = (CONFIG_BLOCK *)PoolAllocateZero(sizeof(CONFIG_BLOCK));
  if (Head == nullptr) {
    PoolFree(Storage);
    return EFI_OUT_OF_RESOURCES;
  }
  ListInit(&Head->Link);
  EFI_STATUS Status = ParseElements(Response, Head, &Storage, &ImageSize);
  if (EFI_ERROR(Status)) {
    PoolFree(Storage);
    ConfigFreeBlocks(Head);
    return Status;
  }
  MergeBlocks(Head);
  *BlockList = Head;
  *Image = Storage;
  return EFI_SUCCESS;
}

VOID ConfigFreeBlocks(CONFIG_BLOCK *BlockList) {
  if (BlockList == nullptr) {
    return;
  }
  // Every block goes, so none is unlinked first. The walk round the circle
  // ends with the head itself.
  LIST_LINK *Link = BlockList->Link.Next;
  BOOLEAN Last;
  do {
    LIST_LINK *Next = Link->Next;
    Last = Link == &BlockList->Link;
    PoolFree(BlockOf(Link));
    Link = Next;
  } while (!Last);
}

BOOLEAN BlockListCovers(const CONFIG_BLOCK *BlockList, UINT16 Offset, UINT16 Width) {
  if (BlockList == nullptr) {
    return TRUE;
  }
  UINTN End = (UINTN)Offset + Width;
  for (const LIST_LINK *Link = BlockList->Link.Next; Link != &BlockList->Link; Link = Link->Next) {
    const CONFIG_BLOCK *Block = (const CONFIG_BLOCK *)Link;
    if (Block->Offset <= Offset && End <= (UINTN)Block->Offset + Block->Width) {
      return TRUE;
    }
  }
  return FALSE;
}
