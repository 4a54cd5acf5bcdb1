// RFC 4646 best-match selection of a language from a ';'-separated list.
#include "../platform/base_lib.h"
#include "../platform/platform_support.h"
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

// A zero-filled copy of the Length characters at Entry, with a terminator.
static CHAR8 *EntryCopy(const CHAR8 *Entry, UINTN Length) {
  CHAR8 *Copy = (CHAR8 *)PoolAllocateZero(Length + 1);
  if (Copy != nullptr) {
    MemCopy(Copy, Entry, Length);
  }
  return Copy;
}

// The first entry of Supported whose first Length characters are those of
// Candidate, or null when none has them.
static const CHAR8 *FindEntryWithPrefix(const CHAR8 *Supported, const CHAR8 *Candidate, UINTN Length,
                                        UINTN *EntryLength) {
  const CHAR8 *Entry = Supported;
  for (;;) {
    while (*Entry == kLanguageSeparator) {
      Entry++;
    }
    if (*Entry == 0) {
      return nullptr;
    }
    *EntryLength = CodeLength(Entry);
    // An entry shorter than the prefix cannot hold it; comparing only
    // entries at least Length long keeps both reads inside their text.
    if (*EntryLength >= Length && AStrCompareN(Entry, Candidate, Length) == 0) {
      return Entry;
    }
    Entry += *EntryLength;
  }
}

CHAR8 *LanguageSelectBest(const CHAR8 *Supported, const CHAR8 *const *Candidates) {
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
      const CHAR8 *Entry = FindEntryWithPrefix(Supported, Candidate, Length, &EntryLength);
      if (Entry != nullptr) {
        return EntryCopy(Entry, EntryLength);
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
