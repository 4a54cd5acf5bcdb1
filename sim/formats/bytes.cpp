// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "bytes.h"

namespace sim {

namespace {
// Converts between bytes and hexadecimal text and makes control characters visible. The printing
// functions share one upper-case digit table, while reading accepts either case.
constexpr char kDigits[] = "0123456789ABCDEF";
}  // namespace

std::string hexDigits(uint64_t value, int digits) {
  std::string text;
  // The body runs at least once, so 0 prints as "0" even without a minimum width.
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  // Only pads, never cuts: 0x4E with 4 digits becomes "004E", and 0x12345 keeps all five.
  if (static_cast<int>(text.size()) < digits) {
    text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  }
  return text;
}

std::string hexValue(uint64_t value, int digits) { return "0x" + hexDigits(value, digits); }

std::string hexBytes(const uint8_t *bytes, size_t size) {
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; i++) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// On a bad digit the pairs before it have already been appended to bytes.
bool parseHexBytes(const std::string &text, std::vector<uint8_t> *bytes) {
  if (text.size() % 2 != 0) {
    return false;
  }
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hexDigitValue(text[i]);
    int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    bytes->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

std::string escapeControls(const std::string &text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    auto byte = static_cast<unsigned char>(text[i]);
    unsigned code = byte;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      code = static_cast<unsigned char>(text[++i]);  // a C1 control in UTF-8
    } else if ((byte >= 0x20 && byte != 0x7F) || (byte == '\n' && keepLineFeeds)) {
      out.push_back(text[i]);
      continue;
    }
    out += "\\u" + hexDigits(code, 4);
  }
  return out;
}

}  // namespace sim
