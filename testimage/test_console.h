// SPDX-License-Identifier: BSD-2-Clause-Patent
// Console output for the test-only images: lines of ASCII text and
// hexadecimal numbers on the firmware's standard output, which the QEMU
// harness reads from the serial console. Lines stay below 80 characters so
// that no terminal wraps them.
#pragma once

#include "../platform/uefi/uefi_system_table.h"

// The first two members of EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL: Reset, then
// OutputString; nothing else is used.
struct TEST_TEXT_OUTPUT {
  VOID *Reset;
  EFI_STATUS(EFIAPI *OutputString)(TEST_TEXT_OUTPUT *This, const CHAR16 *String);
};

constexpr UINTN TEST_LINE_CAPACITY = 79;

struct TEST_LINE {
  CHAR16 Text[TEST_LINE_CAPACITY + 3];  // the text, CR LF and NUL
  UINTN Length;
};

VOID LineStart(TEST_LINE *Line, const char *Text);
// Text that does not fit is dropped.
VOID LineAscii(TEST_LINE *Line, const char *Text);
// Upper-case digits, the Digits lowest of Value.
VOID LineHex(TEST_LINE *Line, UINT64 Value, UINTN Digits);
VOID LinePrint(EFI_SYSTEM_TABLE *SystemTable, TEST_LINE *Line);

// The line "<Prefix><What>=<Value>", Value in 16 hexadecimal digits: how the
// test applications report each step to the harness.
VOID PrintValue(EFI_SYSTEM_TABLE *SystemTable, const char *Prefix, const char *What, UINT64 Value);

// Bytes as lines "<Tag> <offset>: <hex>", 32 bytes to a line.
VOID PrintHexBlock(EFI_SYSTEM_TABLE *SystemTable, const char *Tag, const UINT8 *Bytes, UINTN Size);
// A UCS-2 text of printable ASCII as lines "<Tag> <chunk>", 64 characters to
// a line, then the line "<Tag> END"; other characters print as '?'.
VOID PrintTextBlock(EFI_SYSTEM_TABLE *SystemTable, const char *Tag, const CHAR16 *Text);
