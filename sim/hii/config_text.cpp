// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "config_text.h"

#include <array>
#include <cstring>

namespace sim {

namespace {

// Parses and builds the text form of UEFI HII configuration strings. Parsing goes from outside in:
// the text is cut into configurations, each gets its GUID, NAME and PATH header read and an
// optional alternate-configuration id, and the offset, width and value elements of a body are
// parsed by a separate call. Positions are indexes into the whole text, with ends exclusive, so
// results of one step can be passed to the next. The builders write lower-case hex, while the
// parsers take either case.
constexpr char16_t kLowerDigits[] = u"0123456789abcdef";

// The value of each ASCII hexadecimal digit, -1 for the other characters.
constexpr std::array<int8_t, 128> kHexValues = [] {
  std::array<int8_t, 128> values{};
  for (size_t c = 0; c < values.size(); c++) {
    values[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                       : -1;
  }
  return values;
}();

// The range test keeps characters above 127 from indexing past the table.
int hexValueOf(char16_t c) { return static_cast<size_t>(c) < kHexValues.size() ? kHexValues[c] : -1; }

// An empty range passes, so callers that need a number must also test for begin >= end.
bool allHex(ConfigText text, size_t begin, size_t end) {
  const char16_t *digits = text.data();
  for (size_t i = begin; i < end; i++) {
    if (hexValueOf(digits[i]) < 0) {
      return false;
    }
  }
  return true;
}

// The digits [begin, end) in groups of `digits`, each group's first digit
// the most significant, into out[0, (end - begin) / digits); false unless
// they are all hex and whole groups.
template <typename Unit>
bool decodeGroups(ConfigText text, size_t begin, size_t end, size_t digits, Unit *out) {
  // An empty range is zero whole groups and succeeds, which lets an empty name or path decode to
  // an empty value.
  if ((end - begin) % digits != 0) {
    return false;
  }
  const char16_t *at = text.data() + begin;
  for (size_t group = 0; group < (end - begin) / digits; group++) {
    unsigned value = 0;
    for (size_t d = 0; d < digits; d++) {
      int digit = hexValueOf(*at++);
      if (digit < 0) {
        return false;
      }
      value = value << 4 | static_cast<unsigned>(digit);
    }
    out[group] = static_cast<Unit>(value);
  }
  return true;
}

// Digit pairs in text order, the first digit of each pair the high nibble.
std::optional<std::vector<uint8_t>> decodePairs(ConfigText text, size_t begin, size_t end) {
  // The division rounds down for an odd digit count, but decodeGroups then refuses the range
  // before writing anything.
  std::vector<uint8_t> bytes((end - begin) / 2);
  if (!decodeGroups(text, begin, end, 2, bytes.data())) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::u16string> decodeName(ConfigText text, size_t begin, size_t end) {
  std::u16string name((end - begin) / kCfgNameDigitsPerChar, u'\0');
  if (!decodeGroups(text, begin, end, kCfgNameDigitsPerChar, name.data())) {
    return std::nullopt;
  }
  return name;
}

// For a number that is all zeros this returns end, meaning no significant digits.
size_t significantBegin(ConfigText text, size_t begin, size_t end) {
  while (begin < end && text[begin] == u'0') {
    begin++;
  }
  return begin;
}

void appendPairs(std::u16string &out, const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    out.push_back(kLowerDigits[bytes[i] >> 4]);
    out.push_back(kLowerDigits[bytes[i] & 15]);
  }
}

}  // namespace

bool startsWithAt(ConfigText text, size_t at, std::u16string_view keyword) {
  // The bound is tested first because substr throws when its start lies past the end. A tail
  // shorter than the keyword simply compares unequal.
  return at <= text.size() && text.substr(at, keyword.size()) == keyword;
}

size_t fieldEnd(ConfigText text, size_t at) {
  size_t amp = text.find(u'&', at);
  return amp == ConfigText::npos ? text.size() : amp;
}

// Fails only when one of the three keywords is not where it must be. A GUID, name or path that
// cannot be decoded leaves its own field empty in a header that is still returned, so callers must
// check each field they use.
std::optional<ConfigHeader> parseConfigHeader(ConfigText text, size_t at) {
  const std::u16string_view guidKey = kCfgGuid, nameKey = kCfgName, pathKey = kCfgPath;
  if (!startsWithAt(text, at, guidKey)) {
    return std::nullopt;
  }
  size_t guidBegin = at + guidKey.size();
  size_t guidEnd = fieldEnd(text, guidBegin);
  if (!startsWithAt(text, guidEnd, nameKey)) {
    return std::nullopt;
  }
  size_t nameBegin = guidEnd + nameKey.size();
  size_t nameEnd = fieldEnd(text, nameBegin);
  if (!startsWithAt(text, nameEnd, pathKey)) {
    return std::nullopt;
  }
  size_t pathBegin = nameEnd + pathKey.size();
  ConfigHeader header;
  header.begin = at;
  header.end = fieldEnd(text, pathBegin);
  uint8_t guid[sizeof(EFI_GUID)];
  // The length is tested before decoding because decodeGroups writes one byte per pair and the
  // buffer holds exactly one GUID.
  if (guidEnd - guidBegin == kCfgGuidDigits && decodeGroups(text, guidBegin, guidEnd, 2, guid)) {
    header.guid.emplace();
    // The pairs are the GUID's bytes in memory order, so on a little-endian machine a first field
    // of 0xCD2E75EC is spelled ec752ecd.
    std::memcpy(&*header.guid, guid, sizeof guid);
  }
  header.name = decodeName(text, nameBegin, nameEnd);
  header.path = decodePairs(text, pathBegin, header.end);
  return header;
}

std::vector<ConfigPiece> splitConfigurations(ConfigText text) {
  std::vector<ConfigPiece> pieces;
  size_t begin = 0;
  for (size_t joint = text.find(kCfgNextGuid); joint != ConfigText::npos; joint = text.find(kCfgNextGuid, joint + 1)) {
    pieces.push_back({begin, joint});
    // The joint is the ampersand before the next GUID; it belongs to neither piece. Text without a
    // joint, even empty text, gives one piece.
    begin = joint + 1;
  }
  pieces.push_back({begin, text.size()});
  return pieces;
}

std::vector<ConfigSection> parseConfigSections(ConfigText text) {
  const std::u16string_view altKey = kCfgAltCfg;
  std::vector<ConfigSection> sections;
  for (const ConfigPiece &piece : splitConfigurations(text)) {
    std::optional<ConfigHeader> header = parseConfigHeader(text, piece.begin);
    // The header is parsed against the whole text, so one that runs past its piece is dropped
    // here. Malformed pieces are skipped without an error.
    if (!header || header->end > piece.end) {
      continue;
    }
    // Copied out because the header is moved into the section on the next line.
    const size_t headerEnd = header->end;
    ConfigSection section{std::move(*header), std::nullopt, headerEnd, piece.end};
    if (startsWithAt(text, headerEnd, altKey) && headerEnd + altKey.size() <= piece.end) {
      size_t digits = headerEnd + altKey.size();
      size_t digitsEnd = std::min(fieldEnd(text, digits), piece.end);
      std::optional<uint64_t> id = configNumber(text, digits, digitsEnd);
      // The id has to fit 16 bits; a bad one drops the whole section rather than passing it off as
      // one without an id.
      if (!id || *id > 0xFFFF) {
        continue;
      }
      section.altCfg = static_cast<uint16_t>(*id);
      section.bodyBegin = digitsEnd;
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

std::optional<uint64_t> configNumber(ConfigText text, size_t begin, size_t end) {
  if (begin >= end || !allHex(text, begin, end)) {
    return std::nullopt;
  }
  size_t first = significantBegin(text, begin, end);
  // Leading zeros do not count towards the limit; 16 significant digits fill the 64 bits.
  if (end - first > 16) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (size_t i = first; i < end; i++) {
    value = value << 4 | static_cast<uint64_t>(hexValueOf(text[i]));
  }
  return value;
}

bool configNumberFits(ConfigText text, size_t begin, size_t end, uint64_t bytes) {
  if (begin >= end || !allHex(text, begin, end)) {
    return false;
  }
  uint64_t significant = end - significantBegin(text, begin, end);
  // Two digits make a byte, rounded up: for a width of 1, 00ff fits with two significant digits
  // and 100 does not, as it needs two bytes. There is no 64-bit limit here, so long values pass.
  return bytes >= significant || significant / 2 + significant % 2 <= bytes;
}

// Writes the number little-endian, working back from its last digit: 1234 into three bytes gives
// 0x34, 0x12, 0x00. The digits must already be known to be hex, and any beyond count bytes are
// dropped, so check with configNumberFits first.
void configNumberToBytes(ConfigText text, size_t begin, size_t end, uint8_t *bytes, size_t count) {
  std::memset(bytes, 0, count);
  for (size_t i = 0; i < end - begin; i++) {
    size_t byte = i / 2;
    if (byte >= count) {
      break;
    }
    bytes[byte] = static_cast<uint8_t>(bytes[byte] | hexValueOf(text[end - 1 - i]) << (4 * (i % 2)));
  }
}

// Reads elements back to back until end; anything else between them is an error. On failure the
// elements completed so far stay in the list, and errorAt names the field at fault.
ConfigElements parseConfigElements(ConfigText text, size_t at, size_t end, bool withValue) {
  const std::u16string_view offsetKey = kCfgOffset, widthKey = kCfgWidth, valueKey = kCfgValue;
  ConfigElements result;
  size_t lastAmp = at;
  auto fail = [&](size_t pos) {
    result.ok = false;
    // When the text ran out there is no character at pos to point to, so the last keyword found is
    // reported instead.
    result.errorAt = pos < end ? pos : lastAmp;
    return result;
  };
  // The number after the keyword at `pos`, which must be there.
  auto number = [&](size_t &pos, std::u16string_view keyword, size_t *begin, size_t *finish) {
    if (pos >= end || !startsWithAt(text, pos, keyword)) {
      return false;
    }
    lastAmp = pos;
    *begin = pos + keyword.size();
    *finish = std::min(fieldEnd(text, std::min(*begin, end)), end);
    // False when the keyword itself reaches beyond end, since finish is capped there and begin is
    // not.
    return *begin <= *finish;
  };
  size_t pos = at;
  while (pos < end) {
    ConfigElement element{};
    element.begin = pos;
    size_t begin = 0, finish = 0;
    if (!number(pos, offsetKey, &begin, &finish)) {
      return fail(pos);
    }
    std::optional<uint64_t> offset = configNumber(text, begin, finish);
    if (!offset) {
      return fail(pos);
    }
    // pos moves on only after the number is accepted, so a bad number is reported at its keyword.
    pos = finish;
    if (!number(pos, widthKey, &begin, &finish)) {
      return fail(pos);
    }
    std::optional<uint64_t> width = configNumber(text, begin, finish);
    // An offset of 0 is valid, but an element of no bytes is not.
    if (!width || *width == 0) {
      return fail(pos);
    }
    pos = finish;
    if (withValue) {
      if (!number(pos, valueKey, &begin, &finish) || !configNumberFits(text, begin, finish, *width)) {
        return fail(pos);
      }
      element.valueBegin = begin;
      element.valueEnd = finish;
      pos = finish;
    }
    element.offset = *offset;
    element.width = *width;
    element.end = pos;
    result.list.push_back(element);
  }
  return result;
}

void appendConfigHex(std::u16string &out, uint64_t value, size_t digits) {
  // Starts at 1 so that zero still has a digit. The limit of 16 stops the loop before a shift by
  // 64, which would be undefined.
  size_t significant = 1;
  while (significant < 16 && (value >> (4 * significant)) != 0) {
    significant++;
  }
  // digits is a minimum: with 4, 0x1a becomes 001a and 0x12345 stays 12345.
  const size_t count = significant > digits ? significant : digits;
  const size_t at = out.size();
  out.resize(at + count, u'0');
  for (size_t i = 0; i < significant; i++) {
    out[at + count - 1 - i] = kLowerDigits[(value >> (4 * i)) & 15];
  }
}

std::u16string configHex(uint64_t value, size_t digits) {
  std::u16string text;
  appendConfigHex(text, value, digits);
  return text;
}

std::u16string buildConfigHeader(const EFI_GUID &guid, std::u16string_view name, const std::vector<uint8_t> &path) {
  const std::u16string_view guidKey = kCfgGuid, nameKey = kCfgName, pathKey = kCfgPath;
  std::u16string header;
  header.reserve(guidKey.size() + kCfgGuidDigits + nameKey.size() + kCfgNameDigitsPerChar * name.size() +
                 pathKey.size() + 2 * path.size());
  header += guidKey;
  appendPairs(header, reinterpret_cast<const uint8_t *>(&guid), sizeof guid);
  header += nameKey;
  for (char16_t c : name) {
    appendConfigHex(header, c, kCfgNameDigitsPerChar);
  }
  header += pathKey;
  appendPairs(header, path.data(), path.size());
  return header;
}

void appendConfigElement(std::u16string &out, uint64_t offset, const uint8_t *bytes, size_t width) {
  out += kCfgOffset;
  appendConfigHex(out, offset, 4);
  out += kCfgWidth;
  appendConfigHex(out, width, 4);
  out += kCfgValue;
  // Goes from the last byte to the first so that little-endian data reads as a number: bytes 0x34,
  // 0x12 become 1234. configNumberToBytes reverses this.
  for (size_t i = width; i-- > 0;) {
    appendPairs(out, &bytes[i], 1);
  }
}

std::u16string buildConfigElement(uint64_t offset, const uint8_t *bytes, size_t width) {
  std::u16string element;
  appendConfigElement(element, offset, bytes, width);
  return element;
}

std::u16string configTextOf(const CHAR16 *string) {
  return string != nullptr ? std::u16string(string) : std::u16string();
}

// The view borrows the string, which must outlive it; configTextOf makes a copy. Both turn null
// into empty text.
ConfigText configViewOf(const CHAR16 *string) { return string != nullptr ? ConfigText(string) : ConfigText(); }

std::string configUtf8(std::u16string_view text) {
  // At most three bytes per UTF-16 unit (four per surrogate pair), written
  // in place and cut to length: logs convert every text they keep.
  std::string out(3 * text.size(), '\0');
  char *at = out.data();
  const char16_t *units = text.data();
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = units[i];
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair and steps over its second unit: 0xD83D, 0xDE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form and becomes the replacement
      // character.
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *at++ = static_cast<char>(0xC0 | c >> 6);
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *at++ = static_cast<char>(0xE0 | c >> 12);
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *at++ = static_cast<char>(0xF0 | c >> 18);
      *at++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

}  // namespace sim
