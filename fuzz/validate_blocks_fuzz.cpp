// SPDX-License-Identifier: BSD-2-Clause-Patent
// Block parsing and the validation walk on any response and package list.
// The list sits in a heap block of exactly its size and the response in
// one of exactly its characters, so a read past either is caught; every
// range the block list covers lies inside the image; the walk's status is
// one it can give; and every pool buffer is released.
//
// Input: byte 0 bit 0 chooses a name/value walk (no image or blocks, names
// fetched through a string protocol that names string id N with the one
// letter 'A' + N % 26); bytes 1-2 are the package list's length L
// (little-endian, cut to what follows); then L bytes of list, then the
// response's UCS-2 characters. The storage is the one whose GUID is the
// list's own (its first 16 bytes), named "Cfg".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hii/config_blocks.h"
#include "hii/ifr_validate.h"
#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "support/driver_fixture.h"

namespace {

constexpr size_t kHeadBytes = 3;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, CHAR8 *Languages, UINTN *Size) {
  if (*Size < 3) {
    *Size = 3;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, "en", 3);
  *Size = 3;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *, EFI_HII_HANDLE, EFI_STRING_ID StringId,
                            EFI_STRING String, UINTN *Size, EFI_FONT_INFO **) {
  if (*Size < 2 * sizeof(CHAR16)) {
    *Size = 2 * sizeof(CHAR16);
    return EFI_BUFFER_TOO_SMALL;
  }
  String[0] = static_cast<CHAR16>(u'A' + StringId % 26);
  String[1] = 0;
  *Size = 2 * sizeof(CHAR16);
  return EFI_SUCCESS;
}

// The list is sorted, each block starts past the end of the one in front
// of it, and every covered byte is inside the image.
void checkBlocks(const CONFIG_BLOCK *head, const UINT8 *image) {
  const sim::Allocation *allocation = fuzz::board().memory().find(image);
  check(allocation != nullptr && allocation->size >= CONFIG_IMAGE_MIN_SIZE);
  uint64_t previousEnd = 0;
  bool first = true;
  for (const LIST_LINK *link = head->Link.Next; link != &head->Link; link = link->Next) {
    check(link->Next->Previous == link);
    const CONFIG_BLOCK *block = reinterpret_cast<const CONFIG_BLOCK *>(link);
    check(first || block->Offset > previousEnd);
    check(uint64_t{block->Offset} + block->Width <= allocation->size);
    previousEnd = uint64_t{block->Offset} + block->Width;
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static EFI_HII_STRING_PROTOCOL strings = [] {
    FirmwareServicesConstructor(nullptr, fuzz::board().systemTable());
    RuntimeServicesConstructor(fuzz::board().systemTable());
    EFI_HII_STRING_PROTOCOL protocol{};
    protocol.GetLanguages = GetLanguages;
    protocol.GetString = GetString;
    return protocol;
  }();
  gHiiString = &strings;
  if (size < kHeadBytes) {
    return 0;
  }
  size_t live = fuzz::board().memory().live().size();
  bool nameValue = (data[0] & 1) != 0;
  size_t listLength = std::min<size_t>(data[1] | (data[2] << 8), size - kHeadBytes);
  std::unique_ptr<uint8_t[]> list(new uint8_t[listLength]);
  std::memcpy(list.get(), data + kHeadBytes, listLength);
  EFI_GUID guid{};
  std::memcpy(&guid, list.get(), std::min(listLength, sizeof(guid)));

  size_t chars = (size - kHeadBytes - listLength) / sizeof(CHAR16);
  std::vector<CHAR16> text(chars + 1, 0);
  std::memcpy(text.data(), data + kHeadBytes + listLength, chars * sizeof(CHAR16));
  size_t length = 0;
  while (text[length] != 0) {
    length++;
  }
  std::unique_ptr<CHAR16[]> response(new CHAR16[length + 1]);
  std::memcpy(response.get(), text.data(), (length + 1) * sizeof(CHAR16));

  if (nameValue) {
    EFI_STATUS status =
        IfrValidateQuestions(list.get(), listLength, &guid, u"Cfg", nullptr, nullptr, response.get(), nullptr, TRUE);
    // A name found in the response whose element cannot be read gives the
    // reader's status.
    check(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER || status == EFI_NOT_FOUND);
  } else {
    CONFIG_BLOCK *blocks = nullptr;
    UINT8 *image = nullptr;
    EFI_STATUS status = ConfigParseBlocks(response.get(), &blocks, &image);
    if (status == EFI_SUCCESS) {
      checkBlocks(blocks, image);
      status =
          IfrValidateQuestions(list.get(), listLength, &guid, u"Cfg", image, blocks, response.get(), nullptr, FALSE);
      check(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER);
      ConfigFreeBlocks(blocks);
      PoolFree(image);
    } else {
      check(status == EFI_INVALID_PARAMETER && blocks == nullptr && image == nullptr);
    }
  }
  check(fuzz::board().memory().live().size() == live);
  return 0;
}
