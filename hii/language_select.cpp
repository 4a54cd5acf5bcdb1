// SPDX-License-Identifier: BSD-2-Clause-Patent
// RFC 4646 best-match selection of a language from a ';'-separated list.
#include "../platform/base_lib.h"
#include "hii_strings.h"

static constexpr CHAR8 kLanguageSeparator = ';';
static constexpr CHAR8 kSubtagSeparator = '-';

// Number of characters of Code before its first separator or its end.
static UINTN CodeLength(const CHAR8 *Code) {
  UINTN Length = 0;
  while (Code[Length] != 0 && Code[Length] != kLanguageSeparator) {
    Length++;
  }
  return Length;
}

// The first entry of Supported whose first Length characters are those of
// Candidate, or null when none has them.
static CHAR8 *FindEntryWithPrefix(CHAR8 *Supported, const CHAR8 *Candidate, UINTN Length, UINTN *EntryLength) {
  CHAR8 *Entry = Supported;
  for (;;) {
    while (*Entry == kLanguageSeparator) {
      Entry++;
    }
    if (*Entry == 0) {
      return nullptr;
    }
    *EntryLength = CodeLength(Entry);
    // An entry shorter than the prefix cannot hold it. Entries at least
    // Length long and the candidate's code both hold Length characters
    // before any terminator, so a plain byte comparison stays inside
    // their text.
    if (*EntryLength >= Length && MemCompare(Entry, Candidate, Length) == 0) {
      return Entry;
    }
    Entry += *EntryLength;
  }
}

CHAR8 *LanguageSelectBest(CHAR8 *Supported, const CHAR8 *const *Candidates) {
  for (; *Candidates != nullptr; Candidates++) {
    const CHAR8 *Candidate = *Candidates;
    // A list given as a candidate may start with empty entries: its first
    // language is the first non-empty one.
    while (*Candidate == kLanguageSeparator) {
      Candidate++;
    }
    UINTN Length = CodeLength(Candidate);
    while (Length > 0) {
      UINTN EntryLength = 0;
      CHAR8 *Entry = FindEntryWithPrefix(Supported, Candidate, Length, &EntryLength);
      if (Entry != nullptr) {
        Entry[EntryLength] = 0;
        return Entry;
      }
      // Drop the last subtag: en-US is tried again as en.
      Length--;
      while (Length > 0 && Candidate[Length] != kSubtagSeparator) {
        Length--;
      }
    }
  }
  return nullptr;
}
