// SPDX-License-Identifier: BSD-2-Clause-Patent
// The byte ranges of a buffer-storage response: ConfigParseBlocks copies
// every OFFSET/WIDTH/VALUE element into a storage image and keeps the
// ranges as a sorted list of blocks, merged where they touch or overlap.
#pragma once

#include "../platform/uefi/uefi_hii.h"
#include "list_link.h"

// One byte range of a storage image, a pool block of its own. The head of
// a list is a CONFIG_BLOCK too, whose Offset and Width mean nothing. Blocks
// of a list leave OpCode and Scope at 0; the IFR walk's one-of tracker is a
// CONFIG_BLOCK that uses only those two.
struct CONFIG_BLOCK {
  LIST_LINK Link;  // first, so that a link pointer is the block's pointer
  UINT16 Offset;
  UINT16 Width;
  UINT8 OpCode;
  UINT8 Scope;
};

// The least storage image; an element that ends past it grows the image to
// its end and this much more.
constexpr UINTN CONFIG_IMAGE_MIN_SIZE = 512;

// Decodes every element of Response from its first "&OFFSET=" on into a
// new zeroed image, and their ranges into a new list sorted by Offset in
// which no block starts at or before the end of the one in front of it (a
// merged Width is at most 0xFFFF). Every byte a block covers lies inside
// the image. On success the caller owns the image, the head and every
// block (ConfigFreeBlocks); on failure nothing is left allocated.
// EFI_INVALID_PARAMETER for a response without elements, an element
// without its WIDTH or VALUE, or an OFFSET or WIDTH above 0xFFFF.
EFI_STATUS ConfigParseBlocks(const CHAR16 *Response, CONFIG_BLOCK **BlockList, UINT8 **Image);

// Releases every block of the list and its head; null is ignored.
VOID ConfigFreeBlocks(CONFIG_BLOCK *BlockList);

// Whether one block of the list holds all of Offset to Offset + Width; a
// null list holds everything.
BOOLEAN BlockListCovers(const CONFIG_BLOCK *BlockList, UINT16 Offset, UINT16 Width);
