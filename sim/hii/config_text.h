// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration strings as the emulated firmware reads and writes them. A
// header is "GUID=" 32 hex digits (the GUID's bytes in memory order),
// "&NAME=" four hex digits per UCS-2 character and "&PATH=" two hex
// digits per device-path byte; a buffer element is "&OFFSET=" n "&WIDTH=" n
// and, in a response, "&VALUE=" n, each n a hexadecimal number whose last
// two digits are byte 0; a section of alternative values starts with a
// header and "&ALTCFG=" and a four-digit default store id; several
// configurations are joined by "&", each beginning at "GUID=". Every
// position here is a character index into the text given. The firmware
// writes lower-case hexadecimal digits and reads either case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uefi/uefi_base.h"

namespace sim {

using ConfigText = std::u16string_view;

inline constexpr char16_t kCfgGuid[] = u"GUID=";
inline constexpr char16_t kCfgName[] = u"&NAME=";
inline constexpr char16_t kCfgPath[] = u"&PATH=";
inline constexpr char16_t kCfgOffset[] = u"&OFFSET=";
inline constexpr char16_t kCfgWidth[] = u"&WIDTH=";
inline constexpr char16_t kCfgValue[] = u"&VALUE=";
inline constexpr char16_t kCfgAltCfg[] = u"&ALTCFG=";
inline constexpr char16_t kCfgNextGuid[] = u"&GUID=";
constexpr size_t kCfgGuidDigits = 32;
constexpr size_t kCfgNameDigitsPerChar = 4;
constexpr size_t kCfgAltCfgDigits = 4;

// A header and its decoded fields; a field that is not well-formed hex of
// its kind (32 digits, groups of four, pairs) decodes to nothing.
struct ConfigHeader {
  size_t begin = 0;  // the 'G' of "GUID="
  size_t end = 0;    // just past the PATH field
  std::optional<EFI_GUID> guid;
  std::optional<std::u16string> name;
  std::optional<std::vector<uint8_t>> path;
};

// The header at `at`: "GUID=", "&NAME=" and "&PATH=" in that order, each
// field running to the next "&" or the end; nothing when a keyword is
// missing.
std::optional<ConfigHeader> parseConfigHeader(ConfigText text, size_t at);

// One configuration of a multi-configuration: [begin, end), the "&" that
// joins it to the next left out.
struct ConfigPiece {
  size_t begin;
  size_t end;
};
// The configurations of a text: one from its start, and a new one at each
// "&GUID=".
std::vector<ConfigPiece> splitConfigurations(ConfigText text);

// One configuration with its header: its alternative-value store when it
// is an "&ALTCFG=" section, and where its elements start.
struct ConfigSection {
  ConfigHeader header;
  std::optional<uint16_t> altCfg;
  size_t bodyBegin;
  size_t end;
};
// The sections of a multi-response; pieces without a well-formed header,
// or with an ALTCFG id that is not a 16-bit number, are left out.
std::vector<ConfigSection> parseConfigSections(ConfigText text);

// The end of the field or number that starts at `at`: the next "&" or the
// end of the text.
size_t fieldEnd(ConfigText text, size_t at);
bool startsWithAt(ConfigText text, size_t at, std::u16string_view keyword);

// The value of the hexadecimal digits [begin, end): nothing when they are
// empty, not all hex digits, or more than 64 bits wide (leading zeros do
// not count).
std::optional<uint64_t> configNumber(ConfigText text, size_t begin, size_t end);
// The digits [begin, end) as a hexadecimal number, not empty, all hex,
// with no more significant digits than `bytes` bytes hold.
bool configNumberFits(ConfigText text, size_t begin, size_t end, uint64_t bytes);
// Writes the number [begin, end) into bytes[0, count), the last two digits
// into byte 0, zeros above the digits. The digits must have been checked.
void configNumberToBytes(ConfigText text, size_t begin, size_t end, uint8_t *bytes, size_t count);

// A buffer element as written.
struct ConfigElement {
  size_t begin;  // its "&OFFSET="
  size_t end;    // just past its last number
  uint64_t offset;
  uint64_t width;
  size_t valueBegin = 0;  // the VALUE digits, in a response
  size_t valueEnd = 0;
};
// The elements from `at` to `end`: each "&OFFSET=" n "&WIDTH=" n, then in
// a response "&VALUE=" n with no more digits than WIDTH bytes hold. A
// number that is empty, not hexadecimal or wider than 64 bits, a WIDTH of
// 0, or a missing or unexpected keyword fails with the position of the "&"
// before the fault. OFFSET + WIDTH may pass 64 bits: such an element fits
// in no block.
struct ConfigElements {
  std::vector<ConfigElement> list;
  bool ok = true;
  size_t errorAt = 0;
};
ConfigElements parseConfigElements(ConfigText text, size_t at, size_t end, bool withValue);

// Lower-case hexadecimal digits of value, at least `digits` of them.
std::u16string configHex(uint64_t value, size_t digits);
void appendConfigHex(std::u16string &out, uint64_t value, size_t digits);
// A header built from its parts, lower-case digits.
std::u16string buildConfigHeader(const EFI_GUID &guid, std::u16string_view name, const std::vector<uint8_t> &path);
// "&OFFSET=" "&WIDTH=" "&VALUE=" for the bytes, VALUE with two digits per
// byte, the last byte first.
std::u16string buildConfigElement(uint64_t offset, const uint8_t *bytes, size_t width);
void appendConfigElement(std::u16string &out, uint64_t offset, const uint8_t *bytes, size_t width);

// The text of a NUL-terminated CHAR16 string, and a UTF-8 rendering for
// reports (a lone surrogate becomes U+FFFD).
std::u16string configTextOf(const CHAR16 *string);
// The same text without a copy: valid while the string is.
ConfigText configViewOf(const CHAR16 *string);
std::string configUtf8(std::u16string_view text);

}  // namespace sim
