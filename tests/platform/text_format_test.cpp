// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine and the number-to-text routine, called directly. Every
// expected text is written out by hand; the guard-zone tests fill the bytes
// after the given size with a pattern and check that it survives.
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Slots = std::vector<UINT64>;

// The pattern is non-zero, so a stray terminator written past the end shows up as well as a stray
// character. Narrow and the FormatValue test lay it down before the call and look for damage
// afterwards; the wide tests use 0xA5A5, the same byte twice.
constexpr UINT8 kGuard = 0xA5;
// Counted in buffer elements: 64 bytes behind narrow output, but 64 CHAR16, so 128 bytes, where
// the buffer is a CHAR16 vector.
constexpr size_t kGuardBytes = 64;
// As a width or precision this is the largest a slot can hold, so adding even one character to it
// would wrap to 0 unless the engine saturates.
constexpr UINT64 kMax = ~0ull;

// A slot carries a string, GUID or time as a bare address, so the object behind it must stay alive
// until the format call has returned.
UINT64 Ptr(const void *pointer) { return (UINT64)(uintptr_t)pointer; }

// Narrow format, narrow output, into `size` characters followed by a
// guard zone; the text up to the terminator, the count, and whether the
// guard zone is intact.
struct Output {
  std::string text;
  UINTN count;
  bool guardIntact;
};

// `size` counts characters with the terminator included. The default of 200 is longer than any
// text in the ExpectFormats tables, so those rows are never truncated.
Output Narrow(const char *format, const Slots &slots, UINTN size = 200, UINTN flags = 0) {
  std::vector<UINT8> buffer(size + kGuardBytes, kGuard);
  Output out;
  // The engine gets the slots as a bare pointer without a length. A row must therefore supply one
  // value for each directive that consumes one, and one more for each '*' ahead of it.
  out.count = FormatCore(buffer.data(), size, flags, format, slots.data());
  out.guardIntact = true;
  // The flag is and-ed over the whole zone, so one damaged byte clears it and later intact bytes
  // cannot set it again.
  for (size_t i = size; i < buffer.size(); i++) out.guardIntact &= buffer[i] == kGuard;
  // strnlen stops at `size`, so a missing terminator gives an overlong text that fails the
  // comparison instead of a read into the guard zone. With size 0 there is no text to read.
  out.text = size > 0 ? std::string((const char *)buffer.data(), strnlen((const char *)buffer.data(), size)) : "";
  return out;
}

// The wide twin of Narrow, with format and output both in two-byte characters; `size` is again in
// characters, not bytes. It must not be called with size 0, because its result is read up to a
// terminator.
std::u16string WideOut(const char16_t *format, const Slots &slots, UINTN size, UINTN *count, bool *guardIntact) {
  std::vector<CHAR16> buffer(size + kGuardBytes, 0xA5A5);
  *count = FormatCore(buffer.data(), size, FMT_FORMAT_WIDE | FMT_OUTPUT_WIDE, format, slots.data());
  *guardIntact = true;
  for (size_t i = size; i < buffer.size(); i++) *guardIntact &= buffer[i] == 0xA5A5;
  // This constructor scans for a terminator with no bound. A buffer still full of 0xA5A5 would be
  // read past its end.
  return std::u16string(buffer.data());
}

struct FormatCase {
  const char *format;
  Slots slots;
  // Serves twice: as the text and, through its length, as the returned count, which leaves out the
  // terminator.
  std::string expected;
};

// Runs each row at the default size and adds the format to the failure message, since a failed
// line number alone would not tell which row broke.
void ExpectFormats(const std::vector<FormatCase> &cases) {
  for (const FormatCase &c : cases) {
    Output out = Narrow(c.format, c.slots);
    EXPECT_EQ(out.text, c.expected) << c.format;
    EXPECT_EQ(out.count, c.expected.size()) << c.format;
  }
}

// The sign uses up one place of a zero-filled width: -5 in "%05d" is '-', three zeros and '5'.
// Precision sets the least number of digits and width then pads around them, so 5 in "%6.3d"
// becomes "005" and then gets three spaces. Slots for '*' come in format order: width, precision,
// value.
TEST(FormatNumbers, SignsWidthsAndPrecision) {
  ExpectFormats({
      {"%05d", {(UINT64)-5}, "-0005"},
      {"%5d", {42}, "   42"},
      {"%-5d|", {42}, "42   |"},
      {"%+d", {7}, "+7"},
      {"% d", {7}, " 7"},
      {"%+ d", {7}, "+7"},  // ' ' is ignored when '+' is given
      {"%+d", {(UINT64)-7}, "-7"},
      {"%d", {0}, "0"},
      {"%.0d", {0}, ""},
      {"%+.0d", {0}, "+"},
      {"%.3d", {5}, "005"},
      {"%+.3d", {5}, "+005"},
      {"%6.3d", {5}, "   005"},
      {"%08.3d", {5}, "     005"},  // an explicit precision keeps the width in spaces
      {"%-05d|", {42}, "42   |"},   // no zero fill when left-justified
      {"%010d", {(UINT64)-123}, "-000000123"},
      {"%2d", {12345}, "12345"},  // digits are never cut by the width
      // 32-bit directives read the low half of the slot only.
      {"%d", {0x00000001FFFFFFFFull}, "-1"},
      {"%d", {0xFFFFFFFF80000000ull}, "-2147483648"},
      {"%ld", {0x8000000000000000ull}, "-9223372036854775808"},
      {"%Ld", {0x7FFFFFFFFFFFFFFFull}, "9223372036854775807"},
      {"%*d", {5, 42}, "   42"},
      {"%-*d|", {4, 1}, "1   |"},
      {"%0*d", {5, (UINT64)-5}, "-0005"},
      {"%.*d", {3, 7}, "007"},
      {"%*.*d", {6, 3, 7}, "   007"},
  });
}

// Commas count towards the width: 1234567 needs seven digits and two commas, so "%,10d" leaves
// room for one space. The last row shows that the engine ignores ',' for hexadecimal, whereas
// FormatValue called directly does group hex digits, as its HexCommas row expects.
TEST(FormatNumbers, CommasGroupDecimalOnly) {
  ExpectFormats({
      {"%,d", {1234567}, "1,234,567"},
      {"%,d", {(UINT64)-1234}, "-1,234"},
      {"%,d", {123}, "123"},
      {"%,d", {1000}, "1,000"},
      {"%,d", {0}, "0"},
      {"%,ld", {0x8000000000000000ull}, "-9,223,372,036,854,775,808"},
      {"%,08d", {1234}, "   1,234"},  // ',' drops zero fill
      {"%,.5d", {12}, "12"},          // and sets the precision to 1
      {"%,.0d", {0}, "0"},
      {"%,10d|", {1234567}, " 1,234,567|"},
      // Digits in whole groups of three: one comma fewer than groups, as
      // the padding shows.
      {"%,5d|", {123}, "  123|"},
      {"%,9d|", {123456}, "  123,456|"},
      {"%-,9d|", {(UINT64)-123456}, "-123,456 |"},
      {"%-,10d|", {1234567}, "1,234,567 |"},
      {"%,x", {0x123456}, "123456"},
  });
}

// "%X" with a width fills with zeros without a '0' flag, while "%x" needs one; left-justified,
// "%X" pads with spaces on the right instead. "%p" takes the full 64-bit slot and also zero-fills
// a right-justified width.
TEST(FormatNumbers, HexadecimalAndPointers) {
  ExpectFormats({
      {"%x", {0xFFFFFFFF}, "FFFFFFFF"},
      {"%x", {0xDEADBEEFFFFFFFFFull}, "FFFFFFFF"},  // -1 as 32-bit, with junk above
      {"%lx", {kMax}, "FFFFFFFFFFFFFFFF"},
      {"%x", {255}, "FF"},
      {"%x", {0xabcdef}, "ABCDEF"},  // always upper case
      {"%X", {255}, "FF"},
      {"%8X", {0xAB}, "000000AB"},
      {"%-8X|", {0xAB}, "AB      |"},
      {"%016LX", {67}, "0000000000000043"},
      {"%+x", {255}, "+FF"},
      {"% x", {255}, " FF"},
      {"%.4x", {0xA}, "000A"},
      {"%p", {0x1234ABCD}, "1234ABCD"},
      {"%16p", {0x1234ABCD}, "000000001234ABCD"},
      {"%+ 16p", {0x1234ABCD}, "000000001234ABCD"},  // '+' and ' ' are dropped
      {"%p", {0xFFFF800000000000ull}, "FFFF800000000000"},
      {"%-12p|", {0xBEEF}, "BEEF        |"},
  });
}

// For strings the precision is both a maximum and a minimum: "%.1s" cuts "ab" to "a", and "%.5s"
// pads it to five characters. A null pointer prints a placeholder, which precision cuts like any
// other text. An unknown directive such as "%u" prints its own letter and uses no slot.
TEST(FormatText, StringsAndCharacters) {
  const CHAR16 wide[] = u"ab";
  const CHAR8 narrow[] = "xyz";
  ExpectFormats({
      {"%s", {Ptr(wide)}, "ab"},
      {"%S", {Ptr(wide)}, "ab"},
      {"%a", {Ptr(narrow)}, "xyz"},
      {"%5s", {Ptr(wide)}, "   ab"},
      {"%-5s|", {Ptr(wide)}, "ab   |"},
      {"%.5s", {Ptr(wide)}, "   ab"},
      {"%.1s", {Ptr(wide)}, "a"},
      {"%.0s|", {Ptr(wide)}, "|"},
      {"%8.5s|", {Ptr(wide)}, "      ab|"},
      {"%.2a", {Ptr(narrow)}, "xy"},
      {"%s", {0}, "<null string>"},
      {"%a", {0}, "<null string>"},
      {"%.6s", {0}, "<null "},
      {"%c", {'Z'}, "Z"},
      {"%c", {0xFFFF0000005Aull}, "Z"},  // the low 16 bits
      {"%c|", {0}, " |"},                // the zero character gives one space
      {"%3c", {'q'}, "  q"},
      {"%u", {}, "u"},
      {"%%", {}, "%"},
      {"%5%", {}, "    %"},
      {"%-3u|", {}, "u  |"},
      {"a%lb", {}, "ab"},
      {"ab%", {}, "ab"},  // the terminator ends the text inside a directive
      {"ab%-5", {}, "ab"},
  });
}

// A status without a name prints as eight hex digits of its low 32 bits, so 0x8000000000000022
// gives "00000022" and the error bit is lost from the text. The GUID text is 36 characters long,
// which is why "%40g" adds four spaces.
TEST(FormatText, GuidTimeAndStatus) {
  EFI_GUID guid = {0xCD2E75EC, 0x4162, 0x411D, {0xB7, 0xF1, 0xE1, 0xD8, 0x82, 0xE6, 0x97, 0xAB}};
  // Small values in each field show that leading zeros are kept: 0x1 must print as eight digits,
  // 0x2 as four, and each single byte as two.
  EFI_GUID small = {0x1, 0x2, 0x3, {0, 1, 2, 3, 4, 5, 6, 0xA}};
  EFI_TIME time = {};
  time.Year = 2024;
  time.Month = 3;
  time.Day = 5;
  time.Hour = 7;
  time.Minute = 9;
  // The expected time text has no seconds, so this non-zero value would reveal them if they were
  // printed.
  time.Second = 59;
  ExpectFormats({
      {"%g", {Ptr(&guid)}, "CD2E75EC-4162-411D-B7F1-E1D882E697AB"},
      {"%g", {Ptr(&small)}, "00000001-0002-0003-0001-02030405060A"},
      {"%40g|", {Ptr(&guid)}, "    CD2E75EC-4162-411D-B7F1-E1D882E697AB|"},
      {"%.8g", {Ptr(&guid)}, "CD2E75EC"},
      {"%g", {0}, "<null guid>"},
      {"%t", {Ptr(&time)}, "03/05/2024  07:09"},
      {"%t", {0}, "<null time>"},
      {"%r", {0}, "Success"},
      {"%r", {0x800000000000000Eull}, "Not Found"},
      {"%r", {6}, "00000006"},                      // warning 6 has no name
      {"%r", {0x8000000000000000ull}, "00000000"},  // nor has error 0
      {"%r", {0x8000000000000022ull}, "00000022"},  // nor error 34
      {"%r", {0x8000000100000005ull}, "00000005"},  // its code is all the other bits
      {"%r", {0xABCDEF12}, "ABCDEF12"},
      {"%-12r|", {0}, "Success     |"},
      {"%.3r", {0x8000000000000002ull}, "Inv"},
  });
}

TEST(FormatText, EveryStatusName) {
  const char *names[] = {"Success",
                         "Warning Unknown Glyph",
                         "Warning Delete Failure",
                         "Warning Write Failure",
                         "Warning Buffer Too Small",
                         "Warning Stale Data"};
  // With the top bit clear, the codes 0 to 5 index the table directly; 6 is the first one without
  // a name.
  for (UINT64 code = 0; code <= 5; code++) {
    EXPECT_EQ(Narrow("%r", {code}).text, names[code]) << code;
  }
  // Starts at error 1, because error 0 has no name. The order of the entries is therefore part of
  // the test: entry 8 is error 9, "Out of Resources".
  const char *errors[] = {"Load Error",           "Invalid Parameter",  "Unsupported",
                          "Bad Buffer Size",      "Buffer Too Small",   "Not Ready",
                          "Device Error",         "Write Protected",    "Out of Resources",
                          "Volume Corrupt",       "Volume Full",        "No Media",
                          "Media changed",        "Not Found",          "Access Denied",
                          "No Response",          "No mapping",         "Time out",
                          "Not started",          "Already started",    "Aborted",
                          "ICMP Error",           "TFTP Error",         "Protocol Error",
                          "Incompatible Version", "Security Violation", "CRC Error",
                          "End of Media",         "Reserved (29)",      "Reserved (30)",
                          "End of File",          "Invalid Language",   "Compromised Data"};
  // The top bit marks an error. The loop has to end at 33, the number of entries in the table.
  for (UINT64 code = 1; code <= 33; code++) {
    EXPECT_EQ(Narrow("%r", {0x8000000000000000ull | code}).text, errors[code - 1]) << code;
  }
}

// A line feed comes out as the two characters CR LF, and a neighbouring carriage return on either
// side is merged into that pair rather than doubled. A carriage return with no line feed beside it
// is copied as it is. Both characters count towards a width, so "%4\n" adds just two spaces.
TEST(FormatText, LineEnds) {
  ExpectFormats({
      {"a\nb", {}, "a\r\nb"},
      {"a\n\rb", {}, "a\r\nb"},  // the carriage return is taken with the line feed
      {"a\r\nb", {}, "a\r\nb"},
      {"a\rb", {}, "a\rb"},
      {"\n\n", {}, "\r\n\r\n"},
      {"\r\r\n", {}, "\r\r\n"},
      {"%\n", {}, "\r\n"},
      {"%\n\r|", {}, "\r\n|"},
      {"%\r|", {}, "\r|"},
      {"%4\n", {}, "  \r\n"},
  });
}

TEST(FormatCore, WideFormatAndOutput) {
  UINTN count = 0;
  bool intact = false;
  const CHAR16 name[] = u"GUID=ab";
  EXPECT_EQ(WideOut(u"%s&OFFSET=0&WIDTH=%016LX", {Ptr(name), 67}, 64, &count, &intact),
            u"GUID=ab&OFFSET=0&WIDTH=0000000000000043");
  // 7 characters from the name, 9 for "&OFFSET=0", 7 for "&WIDTH=" and 16 zero-filled digits make
  // 39; 67 is 0x43.
  EXPECT_EQ(count, 39u);

  // Wide characters in narrow output keep their low byte.
  const CHAR16 wide[] = u"\x0141\xFF62";
  std::vector<UINT8> narrow(8, kGuard);
  // The temporary Slots lives until the end of the full expression, so its data() stays valid
  // during the call. Both the argument and the literal 0x0263 in the format go through the
  // narrowing.
  EXPECT_EQ(FormatCore(narrow.data(), 8, FMT_FORMAT_WIDE, u"%s\x0263", Slots{Ptr(wide)}.data()), 3u);
  // Comparing five bytes also checks that just one terminator byte follows the three characters,
  // with the guard byte after it untouched.
  EXPECT_EQ(std::vector<UINT8>(narrow.begin(), narrow.begin() + 5), (std::vector<UINT8>{0x41, 0x62, 0x63, 0, kGuard}));

  // Narrow characters in wide output are zero-extended.
  std::vector<CHAR16> out(8, 0xA5A5);
  // Bytes above 0x7F expose sign extension: where char is signed, 0xE9 would otherwise become
  // 0xFFE9. One such byte sits in the format and another in the argument, since each is read on
  // its own path.
  const CHAR8 high[] = "\xE9%a";
  const CHAR8 text[] = "\xFF";
  EXPECT_EQ(FormatCore(out.data(), 8, FMT_OUTPUT_WIDE, high, Slots{Ptr(text)}.data()), 2u);
  EXPECT_EQ(std::u16string(out.data()), u"\x00E9\x00FF");
}

// The wrappers take C arguments of mixed size, so an int and an INT64 in one call must each reach
// the right slot. FormatWide measures its buffer in bytes, unlike FormatCore, which counts
// characters.
TEST(FormatCore, VariadicWrappersPassEverySlot) {
  CHAR16 wide[64];
  // More arguments than registers: the later ones come from the stack.
  EXPECT_EQ(FormatWide(wide, sizeof(wide), u"%d %d %d %d %d %ld %x", 1, 2, 3, 4, 5, (INT64)-6, 0xABu), 15u);
  EXPECT_EQ(std::u16string(wide), u"1 2 3 4 5 -6 AB");
  // An odd byte is not used: 17 bytes are 8 characters.
  std::vector<CHAR16> small(8 + kGuardBytes, 0xA5A5);
  // 8 characters leave 7 for text. The 20-wide field begins with 18 spaces, so the digits are
  // never reached.
  EXPECT_EQ(FormatWide(small.data(), 17, u"%20d", 42), 7u);
  EXPECT_EQ(std::u16string(small.data()), u"       ");
  for (size_t i = 8; i < small.size(); i++) EXPECT_EQ(small[i], 0xA5A5) << i;

  CHAR8 narrow[38];
  // The fields take 8, 4, 4, 2 and 2 digits and the three dashes bring the count to 23.
  EXPECT_EQ(FormatNarrow(narrow, sizeof(narrow), 0, "%08x-%04x-%04x-%02x%02x", 0x12AB, 0x5, 0xC, 0xD, 0xE), 23u);
  EXPECT_STREQ(narrow, "000012AB-0005-000C-0D0E");
}

// A buffer of 8 characters for a longer result holds its first 7 and the
// terminator; every size from 0 to past the full length, narrow and wide.
TEST(FormatCore, TruncatesAtEverySizeAndWritesNothingBeyond) {
  const CHAR16 wide[] = u"str";
  struct Case {
    const char *format;
    // Has to spell the same format as `format`, because both runs are held against the single
    // `full` text.
    const char16_t *wideFormat;
    Slots slots;
    std::string full;
  } cases[] = {
      {"%20d", u"%20d", {42}, "                  42"},
      {"%-20d|", u"%-20d|", {42}, "42                  |"},
      {"%010d", u"%010d", {(UINT64)-42}, "-000000042"},
      {"%,d!", u"%,d!", {1234567890}, "1,234,567,890!"},
      {"%.6d", u"%.6d", {12}, "000012"},
      {"%+6x", u"%+6x", {0xAB}, "   +AB"},
      {"a\nb\nc", u"a\nb\nc", {}, "a\r\nb\r\nc"},
      {"%8s.", u"%8s.", {Ptr(wide)}, "     str."},
      {"%.7s|", u"%.7s|", {Ptr(wide)}, "    str|"},
      {"%12r", u"%12r", {0x8000000000000009ull}, "Out of Resources"},
      {"%3\n%3c", u"%3\n%3c", {'k'}, " \r\n  k"},
  };
  for (const Case &c : cases) {
    // The exact fit is full.size() + 1; the loop goes one size further to show that spare room
    // changes nothing.
    for (UINTN size = 0; size <= c.full.size() + 2; size++) {
      Output out = Narrow(c.format, c.slots, size);
      // One character is reserved for the terminator, so size 8 keeps 7. The zero test comes first
      // because size is unsigned and 0 - 1 would wrap to a huge value.
      size_t kept = size == 0 ? 0 : std::min(c.full.size(), (size_t)size - 1);
      EXPECT_EQ(out.count, kept) << c.format << " size " << size;
      EXPECT_EQ(out.text, c.full.substr(0, kept)) << c.format << " size " << size;
      EXPECT_TRUE(out.guardIntact) << c.format << " size " << size;

      UINTN count = 0;
      bool intact = false;
      // Size 0 leaves the buffer without a terminator, which WideOut cannot read back, so the wide
      // run starts at size 1.
      std::u16string text = size == 0 ? u"" : WideOut(c.wideFormat, c.slots, size, &count, &intact);
      if (size > 0) {
        EXPECT_EQ(count, kept) << c.format << " wide size " << size;
        // Widening character by character works here because the expected texts are plain ASCII.
        EXPECT_EQ(text, std::u16string(c.full.begin(), c.full.begin() + kept)) << c.format << " wide size " << size;
        EXPECT_TRUE(intact) << c.format << " wide size " << size;
      }
    }
  }
  // Size 0 without FMT_COUNT_ONLY writes nothing at all.
  UINT8 untouched = kGuard;
  // No slots are needed, as "abc" has no directive. The buffer pointer is valid, so a terminator
  // written in spite of size 0 would change `untouched`.
  EXPECT_EQ(FormatCore(&untouched, 0, 0, "abc", nullptr), 0u);
  EXPECT_EQ(untouched, kGuard);
}

// Widths and precisions from a slot use all 64 bits: the pads that fit are
// written, the rest only counted, and the call returns at once.
TEST(FormatCore, HugeWidthsFromSlotsStopAtTheBuffer) {
  const CHAR16 wide[] = u"ab";
  struct Case {
    const char *format;
    Slots slots;
    std::string kept;  // of 16 characters
  } cases[] = {
      {"%*d", {kMax, 42}, "               "},
      {"%*d", {0x100000000ull, 42}, "               "},
      {"%-*d", {kMax, 42}, "42             "},
      {"%.*d", {kMax, 42}, "000000000000000"},
      {"%+.*d", {kMax, 42}, "+00000000000000"},
      {"%0*d", {kMax, (UINT64)-1}, "-00000000000000"},
      {"%*.*x", {kMax, kMax, 1}, "000000000000000"},  // the precision takes the whole width
      {"%*s", {kMax, Ptr(wide)}, "               "},
      {"%-*s", {kMax, Ptr(wide)}, "ab             "},
      {"%.*s", {kMax, Ptr(wide)}, "               "},
      {"%*r", {kMax, 0}, "               "},
      {"%*c", {kMax, 'c'}, "               "},
      {"%99999999999999999999999d", {1}, "               "},  // saturates
  };
  for (const Case &c : cases) {
    Output out = Narrow(c.format, c.slots, 16);
    EXPECT_EQ(out.text, c.kept) << c.format;
    // Without FMT_COUNT_ONLY the count is what was stored, 15 characters plus a terminator in 16,
    // and not the length the full text would have had.
    EXPECT_EQ(out.count, 15u) << c.format;
    EXPECT_TRUE(out.guardIntact) << c.format;
  }
}

TEST(FormatCore, CountOnlyWritesNothingAndCountsEverything) {
  const CHAR16 wide[] = u"ab";
  struct Case {
    const char *format;
    Slots slots;
    // The full length, terminator left out. Two null strings give 2 * 13 = 26, and "x" before a
    // field of kMax stays at kMax where a plain sum would wrap to 0.
    UINTN length;
  } cases[] = {
      {"%20d", {42}, 20},
      {"a\nb", {}, 4},
      {"%,d", {1234567}, 9},
      {"%s%a", {0, 0}, 26},
      {"%*d", {0x10000000000ull, 7}, 0x10000000000ull},
      {"%*d", {kMax, 7}, kMax},
      {"x%*d", {kMax, 7}, kMax},  // the count saturates
      {"%.*s", {1000, Ptr(wide)}, 1000},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FormatCore(nullptr, 0, FMT_COUNT_ONLY, c.format, c.slots.data()), c.length) << c.format;
    // With a buffer too: nothing is written, not even a terminator, and
    // the size does not bound the count.
    std::vector<UINT8> buffer(4 + kGuardBytes, kGuard);
    // Size 4 would truncate each of these rows, even the 4-character "a\r\nb", which needs a fifth
    // place for its terminator.
    EXPECT_EQ(FormatCore(buffer.data(), 4, FMT_COUNT_ONLY, c.format, c.slots.data()), c.length) << c.format;
    // The comparison includes the four bytes inside the given size as well as the guard zone.
    EXPECT_EQ(buffer, std::vector<UINT8>(4 + kGuardBytes, kGuard)) << c.format;
  }
  // Five characters for the field and two for the line end.
  EXPECT_EQ(FormatCore(nullptr, 0, FMT_COUNT_ONLY | FMT_FORMAT_WIDE | FMT_OUTPUT_WIDE, u"%5d\n", Slots{1}.data()), 7u);
}

// FormatValue into a buffer of exactly width + 1 characters (38 for width
// 0) followed by a guard zone, in both character sizes.
struct ValueCase {
  const char *name;
  UINTN flags;
  INT64 value;
  // An upper limit on the characters written, and with FMT_ZERO_FILL also the length to fill up
  // to. 0 means no limit and no filling.
  UINTN width;
  std::string expected;
};

// The sign and commas count against the width, and digits are cut from the right: -42 in width 2
// gives "-4", and 1234567 with commas in width 5 gives "1,234". The returned count is that of the
// cut text. Hex treats the value as unsigned 64-bit, so -1 has sixteen digits and no sign.
TEST(FormatValue, WidthZerosCommasAndCutDigits) {
  const ValueCase cases[] = {
      {"HexFilled", FMT_HEX | FMT_ZERO_FILL, 5, 2, "05"},
      {"HexCutAtWidth", FMT_HEX | FMT_ZERO_FILL, 0x123, 2, "12"},
      {"HexCutNoFill", FMT_HEX, 0x123, 2, "12"},
      {"HexFourDigits", FMT_HEX | FMT_ZERO_FILL, 0xAB, 4, "00AB"},
      {"NegativeFilled", FMT_ZERO_FILL, -42, 5, "-0042"},
      {"NegativeWidthOne", FMT_ZERO_FILL, -5, 1, "-"},
      {"NegativeWidthTwo", FMT_ZERO_FILL, -42, 2, "-4"},
      {"NegativeFitsExactly", FMT_ZERO_FILL, -42, 3, "-42"},
      {"NoFillNoPad", 0, 42, 6, "42"},
      {"WidthZeroDropsFill", FMT_ZERO_FILL, 5, 0, "5"},
      {"CommaDropsFill", FMT_COMMA | FMT_ZERO_FILL, 1234, 8, "1,234"},
      {"Commas", FMT_COMMA, 1234567, 0, "1,234,567"},
      {"CommasCut", FMT_COMMA, 1234567, 5, "1,234"},
      {"NegativeCommas", FMT_COMMA, -1234, 0, "-1,234"},
      {"MostNegative", 0, INT64_MIN, 0, "-9223372036854775808"},
      {"MostNegativeCommas", FMT_COMMA, INT64_MIN, 0, "-9,223,372,036,854,775,808"},
      {"MostNegativeFilled", FMT_ZERO_FILL, INT64_MIN, 22, "-009223372036854775808"},
      {"NegativeHex", FMT_HEX, -1, 0, "FFFFFFFFFFFFFFFF"},
      {"NegativeHexFilled", FMT_HEX | FMT_ZERO_FILL, -2, 18, "00FFFFFFFFFFFFFFFE"},
      {"HexCommas", FMT_HEX | FMT_COMMA, 0xABCDEF1, 0, "A,BCD,EF1"},
      {"Zero", 0, 0, 0, "0"},
      {"ZeroFilled", FMT_ZERO_FILL, 0, 3, "000"},
      {"OtherBitsIgnored", FMT_HEX | 0x40 | 0x100 | 0x2000, 0xAB, 0, "AB"},
  };
  for (const ValueCase &c : cases) {
    for (UINTN charSize : {1u, 2u}) {
      UINTN chars = (c.width == 0 ? 37 : c.width) + 1;
      // Sized in bytes for either character size, so the guard zone starts directly after the last
      // character the call may write.
      std::vector<UINT8> buffer(chars * charSize + kGuardBytes, kGuard);
      UINTN count = FormatValue(buffer.data(), c.flags, c.value, c.width, charSize);
      EXPECT_EQ(count, c.expected.size()) << c.name << " " << charSize;
      std::string text;
      // Runs one step past the text to reach the terminator. The bound on `chars` keeps a wrong,
      // too large count from leading the loop into the guard zone.
      for (UINTN i = 0; i <= count && i < chars; i++) {
        // Puts a two-byte character together from its bytes, low byte first: 0x41, 0x00 gives
        // 0x0041. This avoids reading the byte buffer through a CHAR16 pointer.
        UINT16 ch = charSize == 2 ? (UINT16)(buffer[2 * i] | buffer[2 * i + 1] << 8) : buffer[i];
        if (i == count) {
          EXPECT_EQ(ch, 0) << c.name << " terminator";
        } else {
          text += (char)ch;
        }
      }
      EXPECT_EQ(text, c.expected) << c.name << " " << charSize;
      for (size_t i = chars * charSize; i < buffer.size(); i++) {
        EXPECT_EQ(buffer[i], kGuard) << c.name << " wrote past width + 1 at byte " << i;
      }
    }
  }
}

TEST(FormatValue, WideWrapperUsesTwoByteCharacters) {
  // Exactly width + 1 characters, pre-filled so that the terminator must come from the call.
  CHAR16 out[5] = {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5};
  EXPECT_EQ(FormatValueWide(out, FMT_HEX | FMT_ZERO_FILL, 0x7A, 4), 4u);
  // The explicit length 5 brings the terminator into the comparison; a string built from the
  // pointer alone would stop before it.
  EXPECT_EQ(std::u16string(out, 5), std::u16string(u"007A\0", 5));
}

}  // namespace
