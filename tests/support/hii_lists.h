// SPDX-License-Identifier: BSD-2-Clause-Patent
// Small HII package lists built byte by byte for the tests of the emulated
// HII database and string service, spelled out from the UEFI layouts: a
// list header (GUID, u32 length), packages with a u32 header (length in
// bits 0-23, type in bits 24-31) and the end package 04 00 00 DF; string
// packages with their 46-byte header and language code, then blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "platform/uefi/uefi_base.h"

namespace test::hii {

// The shared builder's pieces, under this namespace too.
using test::Bytes;
using test::guidBytes;
using test::kEndPackage;
using test::operator+;
using test::package;
using test::packageList;
using test::put16;
using test::put32;

// The protocols' GUIDs as the UEFI specification gives them.
inline constexpr EFI_GUID kHiiDatabaseProtocol = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
inline constexpr EFI_GUID kHiiStringProtocol = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};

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

}  // namespace test::hii
