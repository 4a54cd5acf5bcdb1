// SPDX-License-Identifier: BSD-2-Clause-Patent
// A circular doubly linked list with a separate head node: the head's Next
// is the first node and its Previous the last; an empty list is a head
// that points to itself both ways. A node embeds its LIST_LINK first, so a
// link pointer is also the node's pointer.
#pragma once

#include "../platform/uefi/uefi_base.h"

struct LIST_LINK {
  LIST_LINK *Next;
  LIST_LINK *Previous;
};

// Makes Head an empty list and returns it.
LIST_LINK *ListInit(LIST_LINK *Head);
// Links New in front of Node (in front of the head: at the tail) and
// returns Node.
LIST_LINK *ListInsertBefore(LIST_LINK *Node, LIST_LINK *New);
BOOLEAN ListIsEmpty(const LIST_LINK *Head);
// Links Node's neighbours to each other and returns its former Next;
// Node's own pointers are left as they were.
LIST_LINK *ListRemove(LIST_LINK *Node);
