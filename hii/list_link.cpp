// SPDX-License-Identifier: BSD-2-Clause-Patent
// The list operations.
#include "list_link.h"

LIST_LINK *ListInit(LIST_LINK *Head) {
  Head->Next = Head;
  Head->Previous = Head;
  return Head;
}

LIST_LINK *ListInsertBefore(LIST_LINK *Node, LIST_LINK *New) {
  New->Next = Node;
  New->Previous = Node->Previous;
  // Must run before Node->Previous changes; afterwards it would set New->Next to New itself.
  Node->Previous->Next = New;
  Node->Previous = New;
  return Node;
}

BOOLEAN ListIsEmpty(const LIST_LINK *Head) { return Head->Next == Head; }

LIST_LINK *ListRemove(LIST_LINK *Node) {
  LIST_LINK *Next = Node->Next;
  // For a list's only node both neighbours are the head, which ends up pointing to itself: empty
  // again.
  Node->Previous->Next = Next;
  Next->Previous = Node->Previous;
  return Next;
}
