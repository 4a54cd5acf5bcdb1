// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated HII database and string service take package lists from
// drivers, which are outside input: any bytes either register as a list or
// are refused with a reason, nothing is read outside the list (it lies in
// an exact-size pool block, as a driver's would), a registered list
// exports as the self-contained image of what was given, and GetString and
// GetLanguages answer every question about it with a status the UEFI
// specification allows and a size they keep to.
//
// Input: one option byte (bit 0: the driver handle carries a device path;
// bit 1: the list's length field is left as given instead of set to the
// input's size), then the list.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/hii/hii_database.h"
#include "sim/hii/hii_package_list.h"
#include "sim/hii/hii_string.h"
#include "support/driver_fixture.h"

namespace {

// A vendor hardware node of 20 bytes and the end node.
const uint8_t kPath[24] = {0x01, 0x04, 0x14, 0x00, 1,  2,  3,  4,  5,    6,    7,    8,
                           9,    10,   11,   12,   13, 14, 15, 16, 0x7F, 0xFF, 0x04, 0x00};

EFI_HANDLE handleWithPath(sim::Platform &platform) {
  static EFI_HANDLE handle = [&] {
    EFI_HANDLE created = nullptr;
    platform.installProtocol(&created, gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(kPath));
    return created;
  }();
  return handle;
}

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// Every id of every language of the list: a status GetString may give,
// and on success a text whose size is what was reported.
void askEveryString(sim::Platform &platform, EFI_HII_HANDLE handle) {
  EFI_HII_STRING_PROTOCOL *strings = platform.hiiStrings().protocol();
  UINTN size = 0;
  check(strings->GetLanguages(strings, handle, nullptr, &size) == EFI_BUFFER_TOO_SMALL && size >= 1);
  std::vector<CHAR8> languages(size);
  check(strings->GetLanguages(strings, handle, languages.data(), &size) == EFI_SUCCESS && size == languages.size() &&
        languages.back() == 0);
  std::vector<std::string> codes(1);
  for (size_t i = 0; i + 1 < languages.size(); i++) {
    if (languages[i] == ';') {
      codes.emplace_back();
    } else {
      codes.back().push_back(static_cast<char>(languages[i]));
    }
  }
  codes.push_back("xx-XX");  // a language no package has
  for (const std::string &code : codes) {
    for (EFI_STRING_ID id = 0; id < 40; id++) {
      const CHAR8 *language = reinterpret_cast<const CHAR8 *>(code.c_str());
      size = 0;
      EFI_STATUS status = strings->GetString(strings, language, handle, id, nullptr, &size, nullptr);
      check(status == EFI_BUFFER_TOO_SMALL || status == EFI_INVALID_LANGUAGE || status == EFI_NOT_FOUND ||
            status == EFI_UNSUPPORTED);
      if (status != EFI_BUFFER_TOO_SMALL) {
        continue;
      }
      check(size >= 2 && size % 2 == 0);
      std::vector<CHAR16> text(size / 2 + 1, 0xFFFF);
      UINTN given = size;
      check(strings->GetString(strings, language, handle, id, text.data(), &given, nullptr) == EFI_SUCCESS);
      check(given == size && text[size / 2 - 1] == 0 && text[size / 2] == 0xFFFF);
      for (size_t i = 0; i + 1 < size / 2; i++) {
        check(text[i] != 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) {
    return 0;
  }
  sim::Platform &platform = fuzz::board();
  sim::HiiDatabase &database = platform.hiiDatabase();
  database.reset();
  EFI_HII_DATABASE_PROTOCOL *db = database.protocol();
  const bool withPath = (data[0] & 1) != 0;
  const bool lengthAsGiven = (data[0] & 2) != 0;
  std::vector<uint8_t> list(data + 1, data + size);
  if (!lengthAsGiven && list.size() >= 20) {
    const uint32_t length = static_cast<uint32_t>(list.size());
    std::memcpy(list.data() + 16, &length, 4);
  }
  void *pool = nullptr;
  check(platform.memory().allocatePool(EfiBootServicesData, list.size(), 0, &pool) == EFI_SUCCESS);
  std::memcpy(pool, list.data(), list.size());
  const auto *header = static_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(pool);

  EFI_HII_HANDLE handle = nullptr;
  EFI_STATUS status = db->NewPackageList(db, header, withPath ? handleWithPath(platform) : nullptr, &handle);
  check(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER);
  check((status == EFI_SUCCESS) == database.lastRefusal().empty());
  if (status == EFI_SUCCESS) {
    // The image: what was given, and the device-path package when one was
    // added, before the end package.
    UINTN needed = 0;
    check(db->ExportPackageLists(db, handle, &needed, nullptr) == EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> image(needed);
    UINTN exportSize = needed - 1;
    check(db->ExportPackageLists(db, handle, &exportSize,
                                 reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(image.data())) ==
              EFI_BUFFER_TOO_SMALL &&
          exportSize == needed);
    check(db->ExportPackageLists(db, handle, &exportSize,
                                 reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(image.data())) == EFI_SUCCESS &&
          exportSize == needed);
    uint32_t length = 0;
    std::memcpy(&length, list.data() + 16, 4);
    const size_t added = image.size() - length;
    check(added == 0 || (withPath && added == 4 + sizeof kPath));
    check(std::memcmp(image.data(), list.data(), 16) == 0);
    check(std::memcmp(image.data() + 20, list.data() + 20, length - 24) == 0);
    sim::HiiPackageListContent again;
    check(!sim::parsePackageList(image.data(), image.size(), &again) && sim::packageListImage(again) == image);
    askEveryString(platform, handle);
    check(db->UpdatePackageList(db, handle, header) == EFI_SUCCESS);
    check(db->RemovePackageList(db, handle) == EFI_SUCCESS);
  }
  platform.memory().freePool(pool);
  return 0;
}
