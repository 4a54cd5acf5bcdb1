// SPDX-License-Identifier: BSD-2-Clause-Patent
// Console lines for the test-only images (test_console.h).
#include "test_console.h"

// Builds each output line in a TEST_LINE on the printer's stack and sends it to the console with
// one OutputString call. Every printer follows the same order: LineStart empties the line,
// LineAscii and LineHex append through LineChar, and LinePrint terminates and prints it.
constexpr UINTN HEX_BYTES_PER_LINE = 32;
// With a two-character tag a hex row takes 2 + 1 + 4 + 1 + 64 = 72 characters and a text row 2 + 1
// + 64 = 67, both within TEST_LINE_CAPACITY; a wider row would lose its tail in LineChar.
constexpr UINTN TEXT_CHARS_PER_LINE = 64;

static VOID LineChar(TEST_LINE *Line, CHAR16 Char) {
  if (Line->Length < TEST_LINE_CAPACITY) {
    Line->Text[Line->Length++] = Char;
  }
}

VOID LineStart(TEST_LINE *Line, const char *Text) {
  Line->Length = 0;
  LineAscii(Line, Text);
}

VOID LineAscii(TEST_LINE *Line, const char *Text) {
  for (; *Text != 0; Text++) {
    LineChar(Line, (CHAR16)*Text);
  }
}

VOID LineHex(TEST_LINE *Line, UINT64 Value, UINTN Digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Highest digit first: Value 0x20 with 4 digits is shifted by 12, 8, 4 and 0 and gives "0020".
  for (UINTN Digit = Digits; Digit > 0; Digit--) {
    LineChar(Line, (CHAR16)kDigits[(Value >> (4 * (Digit - 1))) & 0xF]);
  }
}

VOID LinePrint(EFI_SYSTEM_TABLE *SystemTable, TEST_LINE *Line) {
  // LineChar stops at 79 characters, so the NUL lands at index 81 at most, the last of the array.
  Line->Text[Line->Length] = u'\r';
  Line->Text[Line->Length + 1] = u'\n';
  Line->Text[Line->Length + 2] = 0;
  TEST_TEXT_OUTPUT *Out = (TEST_TEXT_OUTPUT *)SystemTable->ConOut;
  if (Out != nullptr) {
    Out->OutputString(Out, Line->Text);
  }
}

VOID PrintHexBlock(EFI_SYSTEM_TABLE *SystemTable, const char *Tag, const UINT8 *Bytes, UINTN Size) {
  TEST_LINE Line;
  for (UINTN Offset = 0; Offset < Size; Offset += HEX_BYTES_PER_LINE) {
    LineStart(&Line, Tag);
    LineAscii(&Line, " ");
    LineHex(&Line, Offset, 4);
    LineAscii(&Line, ":");
    for (UINTN Index = Offset; Index < Size && Index < Offset + HEX_BYTES_PER_LINE; Index++) {
      LineHex(&Line, Bytes[Index], 2);
    }
    LinePrint(SystemTable, &Line);
  }
}

VOID PrintTextBlock(EFI_SYSTEM_TABLE *SystemTable, const char *Tag, const CHAR16 *Text) {
  TEST_LINE Line;
  UINTN Index = 0;
  // A null or empty text skips the loop and prints the END line alone.
  while (Text != nullptr && Text[Index] != 0) {
    LineStart(&Line, Tag);
    LineAscii(&Line, " ");
    for (UINTN Count = 0; Count < TEXT_CHARS_PER_LINE && Text[Index] != 0; Count++, Index++) {
      CHAR16 Char = Text[Index];
      LineChar(&Line, Char >= 0x20 && Char < 0x7F ? Char : u'?');
    }
    LinePrint(SystemTable, &Line);
  }
  LineStart(&Line, Tag);
  LineAscii(&Line, " END");
  LinePrint(SystemTable, &Line);
}

VOID PrintValue(EFI_SYSTEM_TABLE *SystemTable, const char *Prefix, const char *What, UINT64 Value) {
  TEST_LINE Line;
  LineStart(&Line, Prefix);
  LineAscii(&Line, What);
  LineAscii(&Line, "=");
  LineHex(&Line, Value, 16);
  LinePrint(SystemTable, &Line);
}
