// SPDX-License-Identifier: BSD-2-Clause-Patent
// Wide and narrow string primitives.
#include "base_lib.h"

UINT64 WStrLength(const CHAR16 *String) {
  UINT64 Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

UINT64 WStrSize(const CHAR16 *String) { return (WStrLength(String) + 1) * sizeof(CHAR16); }

CHAR16 *WStrCopy(CHAR16 *Dest, const CHAR16 *Source) {
  UINT64 Index = 0;
  do {
    Dest[Index] = Source[Index];
  } while (Source[Index++] != 0);
  return Dest;
}

// Writes exactly Count characters: the source text, then zeros. No
// terminator is written when the source is Count characters or longer.
CHAR16 *WStrCopyN(CHAR16 *Dest, const CHAR16 *Source, UINT64 Count) {
  UINT64 Index = 0;
  for (; Index < Count && Source[Index] != 0; Index++) {
    Dest[Index] = Source[Index];
  }
  for (; Index < Count; Index++) {
    Dest[Index] = 0;
  }
  return Dest;
}

CHAR16 *WStrAppend(CHAR16 *Dest, const CHAR16 *Source) {
  WStrCopy(Dest + WStrLength(Dest), Source);
  return Dest;
}

CHAR16 *WStrAppendN(CHAR16 *Dest, const CHAR16 *Source, UINT64 Count) {
  UINT64 Length = WStrLength(Dest);
  WStrCopyN(Dest + Length, Source, Count);
  Dest[Length + Count] = 0;
  return Dest;
}

INTN WStrCompareN(const CHAR16 *First, const CHAR16 *Second, UINT64 Count) {
  for (; Count != 0; Count--, First++, Second++) {
    if (*First != *Second || *First == 0) {
      return (INTN)(UINT16)*First - (INTN)(UINT16)*Second;
    }
  }
  return 0;
}

// An empty Search is found at once; the comparison stops at String's end,
// where a non-empty Search is not found. Only a place that holds Search's
// first character is compared further.
const CHAR16 *WStrFind(const CHAR16 *String, const CHAR16 *Search) {
  CHAR16 First = Search[0];
  if (First == 0) {
    return String;
  }
  for (;; String++) {
    while (*String != First) {
      if (*String == 0) {
        return nullptr;
      }
      String++;
    }
    UINT64 Index = 1;
    while (Search[Index] != 0 && String[Index] == Search[Index]) {
      Index++;
    }
    if (Search[Index] == 0) {
      return String;
    }
  }
}

BOOLEAN IsHexDigitChar(CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

UINT64 HexDigitValue(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'a' && Char <= u'z') {
    Char = (CHAR16)(Char - (u'a' - u'A'));
  }
  return (UINT64)(Char - 0x37);
}

// The "x" of a "0x" prefix counts only after at least one "0"; a bare "x"
// ends the number at once.
UINT64 WStrHexToU64(const CHAR16 *String) {
  while (*String == u' ' || *String == u'\t') {
    String++;
  }
  BOOLEAN SkippedZero = FALSE;
  while (*String == u'0') {
    String++;
    SkippedZero = TRUE;
  }
  if (*String == u'x' || *String == u'X') {
    if (!SkippedZero) {
      return 0;
    }
    String++;
  }
  UINT64 Result = 0;
  while (IsHexDigitChar(*String)) {
    Result = (Result << 4) + HexDigitValue(*String);
    String++;
  }
  return Result;
}

UINT64 AStrLength(const CHAR8 *String) {
  UINT64 Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

INTN AStrCompareN(const CHAR8 *First, const CHAR8 *Second, UINT64 Count) {
  if (Count == 0) {
    return 0;
  }
  while (*First != 0 && *First == *Second && Count > 1) {
    First++;
    Second++;
    Count--;
  }
  return (INTN)(INT8)*First - (INTN)(INT8)*Second;
}
