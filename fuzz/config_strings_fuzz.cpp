// SPDX-License-Identifier: BSD-2-Clause-Patent
// The configuration-string decoders, header matching and named-value
// reading on any text. The text sits in a heap buffer of exactly its size,
// so a read past its terminator is caught; decoded buffers are read whole;
// every pool buffer is released; and a header built from any GUID and name
// matches them and decodes back to them.
//
// Input: byte 0 holds the name's length in characters (low four bits) and
// which "=" of the text a second round of decoding starts after (high four
// bits), bytes 1-16 the GUID, then the name's and the text's UCS-2
// characters.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hii/config_string.h"
#include "platform/base_lib.h"
#include "platform/platform_support.h"
#include "support/driver_fixture.h"

namespace {

constexpr size_t kHeadBytes = 17;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// Characters up to the first NUL or "&", counted independently of the
// decoders.
size_t fieldLength(const CHAR16 *text) {
  size_t length = 0;
  while (text[length] != 0 && text[length] != u'&') {
    length++;
  }
  return length;
}

uint8_t sum(const void *buffer, size_t size) {
  const volatile uint8_t *bytes = static_cast<const volatile uint8_t *>(buffer);
  uint8_t total = 0;
  for (size_t i = 0; i < size; i++) {
    total = static_cast<uint8_t>(total + bytes[i]);
  }
  return total;
}

void decodeAt(const CHAR16 *text) {
  size_t length = fieldLength(text);
  for (UINT8 kind : {CONFIG_FIELD_GUID, CONFIG_FIELD_NAME, CONFIG_FIELD_PATH}) {
    VOID *buffer = nullptr;
    check(ConfigDecodeHeaderField(text, kind, &buffer) == EFI_SUCCESS);
    if (kind == CONFIG_FIELD_NAME) {
      // A character for each group of four digits, then the terminator.
      check(WStrLength(static_cast<CHAR16 *>(buffer)) <= (length + 3) / 4);
      sum(buffer, ((length + 3) / 4 + 1) * 2);
    } else {
      sum(buffer, kind == CONFIG_FIELD_GUID && length < 32 ? 16 : (length + 1) / 2);
    }
    PoolFree(buffer);
  }
  VOID *unused = nullptr;
  check(ConfigDecodeHeaderField(text, 3, &unused) == EFI_INVALID_PARAMETER);

  UINT8 *bytes = nullptr;
  UINT64 digits = 0;
  check(ConfigDecodeNumber(text, &bytes, &digits) == EFI_SUCCESS);
  check(digits == length);
  sum(bytes, (length + 1) / 2);
  PoolFree(bytes);
}

// A header built from the GUID and name matches them, and its fields
// decode back to them.
void roundTrip(const EFI_GUID &guid, const std::vector<CHAR16> &name) {
  EFI_STRING header = ConfigBuildHeader(&guid, name.data(), nullptr);
  check(header != nullptr);
  check(ConfigHeaderMatches(header, &guid, name.data()));
  const CHAR16 *guidField = WStrFind(header, u"GUID=") + 5;
  const CHAR16 *nameField = WStrFind(header, u"&NAME=") + 6;
  VOID *decodedGuid = nullptr;
  VOID *decodedName = nullptr;
  check(ConfigDecodeHeaderField(guidField, CONFIG_FIELD_GUID, &decodedGuid) == EFI_SUCCESS);
  check(ConfigDecodeHeaderField(nameField, CONFIG_FIELD_NAME, &decodedName) == EFI_SUCCESS);
  check(std::memcmp(decodedGuid, &guid, sizeof(guid)) == 0);
  check(std::memcmp(decodedName, name.data(), name.size() * sizeof(CHAR16)) == 0);
  PoolFree(decodedGuid);
  PoolFree(decodedName);
  PoolFree(header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = [] {
    FirmwareServicesConstructor(nullptr, fuzz::board().systemTable());
    return true;
  }();
  (void)started;
  if (size < kHeadBytes) {
    return 0;
  }
  size_t live = fuzz::board().memory().live().size();

  EFI_GUID guid;
  std::memcpy(&guid, data + 1, sizeof(guid));
  size_t chars = (size - kHeadBytes) / 2;
  size_t nameLength = (data[0] & 0x0F) < chars ? (data[0] & 0x0F) : chars;
  std::vector<CHAR16> name(nameLength + 1, 0);
  std::memcpy(name.data(), data + kHeadBytes, nameLength * 2);
  std::vector<CHAR16> text(chars - nameLength + 1, 0);
  std::memcpy(text.data(), data + kHeadBytes + nameLength * 2, (chars - nameLength) * 2);
  // Exactly the characters up to the first terminator, so that a read past
  // it leaves the allocation.
  text.resize(WStrLength(text.data()) + 1);
  text.shrink_to_fit();
  name.resize(WStrLength(name.data()) + 1);

  // At the text's start, and just after one of its "="s, where a field or
  // number begins.
  decodeAt(text.data());
  unsigned equals = 0;
  for (size_t i = 0; text[i] != 0; i++) {
    if (text[i] == u'=' && equals++ == (data[0] >> 4)) {
      decodeAt(&text[i + 1]);
      break;
    }
  }

  ConfigHeaderMatches(text.data(), &guid, name.data());
  ConfigHeaderMatches(text.data(), nullptr, name.data());
  ConfigHeaderMatches(text.data(), &guid, nullptr);
  check(ConfigHeaderMatches(text.data(), nullptr, nullptr));

  UINT64 value = 0x5A5A;
  EFI_STATUS status = ConfigReadNamedValue(text.data(), name.data(), &value);
  check(status == EFI_SUCCESS || (status == EFI_NOT_FOUND && value == 0x5A5A));

  // Lower-casing changes only A-F, and only to their lower-case forms.
  std::vector<CHAR16> lowered = text;
  check(ConfigLowerHexText(lowered.data()) == lowered.data());
  for (size_t i = 0; i < text.size(); i++) {
    check(lowered[i] == text[i] || (text[i] >= u'A' && text[i] <= u'F' && lowered[i] == text[i] + 0x20));
  }

  roundTrip(guid, name);
  check(fuzz::board().memory().live().size() == live);
  return 0;
}
