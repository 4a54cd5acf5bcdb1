// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's translations, and the string packages that carry its
// texts (the English ones beside the ids in setup_resources.h): one
// package per language, in the order of mLanguages, each holding string
// ids 1 to SIO_STR_LAST.
#include "resource_writer.h"

namespace {

// A language's texts, in ascending id order.
struct SIO_STRING_TABLE {
  const SIO_SETUP_STRING *Strings;
  UINTN Count;
};

template <UINTN Count>
constexpr SIO_STRING_TABLE Table(const SIO_SETUP_STRING (&Strings)[Count]) {
  return {Strings, Count};
}

// French translates these and carries the English text for every other id.
constexpr SIO_SETUP_STRING mFrench[] = {
    {SIO_STR_LANGUAGE_NAME, u"Français"},
    {SIO_STR_PORT_MODE_HELP,
     u"Configurer le port de Serie en utilisant: [Desactivé] Pas de Configuration [Activé] Configuration "
     u"Utilisateur [Auto] EFI/OS selectionne la configuration"},
    {SIO_STR_BASE_ADDRESS, u"  I/O Address de Base"},
    {SIO_STR_INTERRUPT, u"  Interrompre"},
    {SIO_STR_COM_TYPE, u"TYPE"},
};

// Chinese and Japanese name only themselves, between the wide-glyph
// (U+FFF1) and narrow-glyph (U+FFF0) controls; every other id is skipped.
constexpr SIO_SETUP_STRING mChinese[] = {{SIO_STR_LANGUAGE_NAME, u"\uFFF1中文\uFFF0"}};
constexpr SIO_SETUP_STRING mJapanese[] = {{SIO_STR_LANGUAGE_NAME, u"\uFFF1日本語\uFFF0"}};

// Ids that Texts lacks take their text from Base, or have none when Base
// is empty.
struct SIO_SETUP_LANGUAGE {
  const CHAR8 *Code;  // RFC 4646
  SIO_STRING_TABLE Texts;
  SIO_STRING_TABLE Base;
};

// Every id has its English text, which the other languages fall back on.
constexpr bool EnglishHasEveryId() {
  UINTN Count = sizeof(gSioSetupEnglishTexts) / sizeof(gSioSetupEnglishTexts[0]);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (gSioSetupEnglishTexts[Index].Id != Index + 1) {
      return false;
    }
  }
  return Count == SIO_STR_LAST;
}
static_assert(EnglishHasEveryId(), "a string id without its English text, or out of order");

constexpr SIO_STRING_TABLE NO_BASE = {nullptr, 0};

constexpr SIO_SETUP_LANGUAGE mLanguages[] = {
    {"en-US", Table(gSioSetupEnglishTexts), NO_BASE},
    {"fr-FR", Table(mFrench), Table(gSioSetupEnglishTexts)},
    {"zh-TW", Table(mChinese), NO_BASE},
    {"ja-JP", Table(mJapanese), NO_BASE},
};

// Ids out of range or out of order would be dropped without a word; not
// being constexpr, this stops the compile.
VOID SioStringIdMisplaced() {}

constexpr VOID CheckTable(SIO_STRING_TABLE Table) {
  EFI_STRING_ID Previous = 0;
  for (UINTN Index = 0; Index < Table.Count; Index++) {
    if (Table.Strings[Index].Id <= Previous || Table.Strings[Index].Id > SIO_STR_LAST) {
      SioStringIdMisplaced();
    }
    Previous = Table.Strings[Index].Id;
  }
}

constexpr const CHAR16 *Lookup(SIO_STRING_TABLE Table, EFI_STRING_ID Id) {
  for (UINTN Index = 0; Index < Table.Count; Index++) {
    if (Table.Strings[Index].Id == Id) {
      return Table.Strings[Index].Text;
    }
  }
  return nullptr;
}

// Ids without text are covered by a two-byte skip count, even where one
// byte would hold it.
constexpr VOID PutSkip(SIO_RESOURCE_WRITER *Out, UINT16 Count) {
  if (Count != 0) {
    ResourcePutU8(Out, EFI_HII_SIBT_SKIP2);
    ResourcePutU16(Out, Count);
  }
}

// The header with the language code, then one block per id: the text, or
// a skip over the ids without one; then the end block.
constexpr VOID PutStringPackage(SIO_RESOURCE_WRITER *Out, const SIO_SETUP_LANGUAGE &Language) {
  CheckTable(Language.Texts);
  CheckTable(Language.Base);
  UINTN Start = ResourceBeginPackage(Out);
  UINT32 HeaderSize =
      (UINT32)(__builtin_offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) + ResourceAsciiSize(Language.Code));
  ResourcePutU32(Out, HeaderSize);
  ResourcePutU32(Out, HeaderSize);  // the string blocks follow the header
  ResourcePutZeros(Out, sizeof(EFI_HII_STRING_PACKAGE_HDR::LanguageWindow));
  ResourcePutU16(Out, SIO_STR_LANGUAGE_NAME);
  ResourcePutAscii(Out, Language.Code);
  if (Out->Size - Start != HeaderSize) {
    SioResourceBadLength();
  }
  UINT16 Skipped = 0;
  for (EFI_STRING_ID Id = 1; Id <= SIO_STR_LAST; Id++) {
    const CHAR16 *Text = Lookup(Language.Texts, Id);
    if (Text == nullptr) {
      Text = Lookup(Language.Base, Id);
    }
    if (Text == nullptr) {
      Skipped++;
      continue;
    }
    PutSkip(Out, Skipped);
    Skipped = 0;
    ResourcePutU8(Out, EFI_HII_SIBT_STRING_UCS2);
    ResourcePutUcs2(Out, Text);
  }
  PutSkip(Out, Skipped);
  ResourcePutU8(Out, EFI_HII_SIBT_END);
  ResourceEndPackage(Out, Start, EFI_HII_PACKAGE_STRINGS);
}

constexpr VOID PutStringPackages(SIO_RESOURCE_WRITER *Out) {
  for (const SIO_SETUP_LANGUAGE &Language : mLanguages) {
    PutStringPackage(Out, Language);
  }
}

static_assert(SioResourceSize(PutStringPackages) == SIO_SETUP_STRINGS_SIZE,
              "the string packages no longer fill SIO_SETUP_STRINGS_SIZE bytes");

}  // namespace

constinit const SIO_HII_RESOURCE<SIO_SETUP_STRINGS_SIZE> gSioSetupStringResource =
    SioResourceBuild<SIO_SETUP_STRINGS_SIZE>(PutStringPackages, "$HUNI!", "MarlowbeckDxeStrings");
