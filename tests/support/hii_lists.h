// Small HII package lists built byte by byte for the tests of the emulated
// HII database and string service, spelled out from the UEFI layouts: a
// list header (GUID, u32 length), packages with a u32 header (length in
// bits 0-23, type in bits 24-31) and the end package 04 00 00 DF; string
// packages with their 46-byte header and language code, then blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/uefi_base.h"

namespace test::hii {

using Bytes = std::vector<uint8_t>;

// The protocols' GUIDs as the UEFI specification gives them.
inline constexpr EFI_GUID kHiiDatabaseProtocol = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
inline constexpr EFI_GUID kHiiStringProtocol = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};

inline void put16(Bytes &out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void put32(Bytes &out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value));
  put16(out, static_cast<uint16_t>(value >> 16));
}
inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A package: header word with the body's length plus 4, then the body.
inline Bytes package(uint8_t type, const Bytes &body) {
  Bytes out;
  put32(out, static_cast<uint32_t>(body.size() + 4) | (uint32_t{type} << 24));
  return out + body;
}

// String blocks.
inline Bytes ucs2(const std::u16string &text) {
  Bytes out{0x14};
  for (char16_t c : text) {
    put16(out, c);
  }
  put16(out, 0);
  return out;
}
inline Bytes skip1(uint8_t count) { return {0x22, count}; }
inline Bytes skip2(uint16_t count) {
  Bytes out{0x21};
  put16(out, count);
  return out;
}
inline Bytes endBlock() { return {0x00}; }

// A string package: header size and string information offset both 46 +
// the language code and its NUL, language window zero, language name id 1.
inline Bytes stringPackage(const std::string &language, const Bytes &blocks) {
  const uint32_t headerSize = static_cast<uint32_t>(46 + language.size() + 1);
  Bytes body;
  put32(body, headerSize);
  put32(body, headerSize);
  body.resize(body.size() + 32, 0);
  put16(body, 1);
  body.insert(body.end(), language.begin(), language.end());
  body.push_back(0);
  return package(0x04, body + blocks);
}

inline Bytes guidBytes(const EFI_GUID &guid) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&guid);
  return Bytes(p, p + sizeof guid);
}

inline const Bytes kEndPackage = {0x04, 0x00, 0x00, 0xDF};

// A list of the packages given, with the end package and the length that
// counts them all.
inline Bytes packageList(const EFI_GUID &guid, const std::vector<Bytes> &packages) {
  Bytes out = guidBytes(guid);
  uint32_t length = 20 + 4;
  for (const Bytes &p : packages) {
    length += static_cast<uint32_t>(p.size());
  }
  put32(out, length);
  for (const Bytes &p : packages) {
    out = out + p;
  }
  return out + kEndPackage;
}

}  // namespace test::hii
