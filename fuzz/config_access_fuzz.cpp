// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's ExtractConfig and RouteConfig take any configuration
// text a browser or the routing hands them. Each input boots the setup
// image over the variable the first boot on the fuzz board creates (so the
// working copy holds exactly those bytes) and makes one call through the
// EFI_HII_CONFIG_ACCESS_PROTOCOL of the setup handle, as platform code,
// with the text in a pool block of exactly its size. What is checked:
// a status the UEFI specification allows; Progress inside the text (null
// only for a null request); a text without a header is EFI_NOT_FOUND at
// its start, one with this variable's GUID and NAME never EFI_NOT_FOUND; ExtractConfig's results are a pool string
// whose values are the working copy's bytes; RouteConfig stores the
// working copy with what the routing's own ConfigToBlock reads from the
// text, and on failure writes nothing; and no pool block of the call is
// left behind.
//
// Input: byte 0 chooses the call (bit 0: RouteConfig, else ExtractConfig;
// bit 1: no text, a null pointer; bit 2: two bytes per character, little
// endian, else one; bit 3: the text follows the variable's own header),
// then the text.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim/boot/config_access_calls.h"
#include "sim/firmware/nv_store.h"
#include "sim/hii/config_text.h"
#include "sim/hii/config_transfer.h"
#include "sim/hii/hii_config_routing.h"
#include "support/setup_boot.h"

namespace {

constexpr uint8_t kRoute = 1;
constexpr uint8_t kNullText = 2;
constexpr uint8_t kWide = 4;
constexpr uint8_t kWithHeader = 8;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

const EFI_HII_CONFIG_ACCESS_PROTOCOL *setupAccess(sim::Platform &platform, EFI_HANDLE handle) {
  void *interface = nullptr;
  check(handle != nullptr &&
        platform.handleProtocol(handle, sim::kHiiConfigAccessProtocolGuid, &interface) == EFI_SUCCESS);
  return static_cast<const EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
}

// A NUL-terminated copy of the text in the platform's pool, its block
// exactly that size.
CHAR16 *poolText(sim::Platform &platform, const std::u16string &text) {
  void *buffer = nullptr;
  check(platform.memory().allocatePool(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), 0, &buffer) ==
        EFI_SUCCESS);
  auto *string = static_cast<CHAR16 *>(buffer);
  std::memcpy(string, text.data(), text.size() * sizeof(CHAR16));
  string[text.size()] = 0;
  return string;
}

bool progressInside(const CHAR16 *progress, const CHAR16 *text, size_t length) {
  return progress != nullptr && progress >= text && progress <= text + length;
}

// The bytes a configuration gives a block that held `block`, read by the
// routing's own ConfigToBlock; nothing when it refuses the text.
std::optional<std::vector<uint8_t>> applied(std::u16string_view config, std::vector<uint8_t> block) {
  uint64_t size = block.size();
  size_t progress = 0;
  if (sim::configToBlockText(config, block.data(), &size, &progress) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return block;
}

// A pool string ExtractConfig returned: NUL-terminated inside its block, a
// configuration for this variable whose values are `expected`'s bytes.
void checkResults(sim::Platform &platform, EFI_STRING results, const std::vector<uint8_t> &expected) {
  const sim::Allocation *block = platform.memory().find(results);
  check(block != nullptr && block->address == reinterpret_cast<uint64_t>(results));
  const size_t room = block->size / sizeof(CHAR16);
  size_t length = 0;
  while (length < room && results[length] != 0) {
    length++;
  }
  check(length < room);
  const std::u16string text(results, length);
  check(text.rfind(u"GUID=", 0) == 0);
  std::vector<uint8_t> unlike(expected.size());
  for (size_t i = 0; i < unlike.size(); i++) {
    unlike[i] = static_cast<uint8_t>(~expected[i]);
  }
  // Every byte the results name is the working copy's: read over the
  // working copy nothing changes, and over its complement exactly the
  // named bytes become the working copy's.
  std::optional<std::vector<uint8_t>> over = applied(text, expected);
  std::optional<std::vector<uint8_t>> overUnlike = applied(text, unlike);
  check(over && *over == expected && overUnlike);
  for (size_t i = 0; i < expected.size(); i++) {
    check((*overUnlike)[i] == expected[i] || (*overUnlike)[i] == unlike[i]);
  }
  check(platform.memory().freePool(results) == EFI_SUCCESS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::setupBoard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const uint8_t how = data[0];
  const std::vector<uint8_t> working = fuzz::createdSetupVariable();
  check(fuzz::bootSetupImage(working).entryStatus == EFI_SUCCESS);
  sim::Platform &platform = fuzz::setupBoard();
  EFI_HANDLE handle = sim::findSetupHandle(platform);
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *access = setupAccess(platform, handle);
  const std::u16string header = sim::setupConfigHeader(platform, handle);

  std::u16string text = (how & kWithHeader) ? header : std::u16string();
  if (how & kWide) {
    for (size_t i = 1; i + 1 < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    }
  } else {
    text.insert(text.end(), data + 1, data + size);
  }
  // The text ends at its first NUL, as the driver reads it.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  const bool nullText = (how & kNullText) != 0;
  // No header at all: not this variable's. This variable's GUID and NAME
  // elements, then the end or another element: this variable's.
  const bool noHeader = text.rfind(u"GUID=", 0) != 0;
  const size_t nameEnd = header.find(u"&PATH=");
  const bool ownHeader = text.compare(0, nameEnd, header, 0, nameEnd) == 0 &&
                         (text.size() == nameEnd || (text.size() > nameEnd && text[nameEnd] == u'&'));

  const size_t allocationsBefore = platform.memory().live().size();
  const size_t writesBefore = platform.nv().setCalls().size();
  CHAR16 *string = nullText ? nullptr : poolText(platform, text);
  const CHAR16 *progress = nullptr;
  EFI_STATUS status;
  if (how & kRoute) {
    status = platform.asImage(0, [&] { return access->RouteConfig(access, string, &progress); });
    check(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER || status == EFI_NOT_FOUND ||
          status == EFI_OUT_OF_RESOURCES || status == EFI_BUFFER_TOO_SMALL || status == EFI_DEVICE_ERROR);
    if (nullText) {
      check(status == EFI_INVALID_PARAMETER);
    } else {
      check(progressInside(progress, string, text.size()));
    }
    std::optional<std::vector<uint8_t>> expected = applied(text, working);
    if (status == EFI_SUCCESS) {
      check(expected && fuzz::storedSetupVariable() == *expected);
      // The working copy is what was stored.
      EFI_STRING results = nullptr;
      const CHAR16 *again = nullptr;
      check(platform.asImage(0, [&] { return access->ExtractConfig(access, nullptr, &again, &results); }) ==
            EFI_SUCCESS);
      checkResults(platform, results, *expected);
    } else {
      check(fuzz::storedSetupVariable() == working && platform.nv().setCalls().size() == writesBefore);
    }
  } else {
    EFI_STRING results = nullptr;
    status = platform.asImage(0, [&] { return access->ExtractConfig(access, string, &progress, &results); });
    check(status == EFI_SUCCESS || status == EFI_INVALID_PARAMETER || status == EFI_NOT_FOUND ||
          status == EFI_OUT_OF_RESOURCES || status == EFI_DEVICE_ERROR);
    if (nullText) {
      check(status == EFI_SUCCESS && progress == nullptr);
    } else {
      check(progressInside(progress, string, text.size()));
    }
    if (status == EFI_SUCCESS) {
      checkResults(platform, results, working);
    }
    check(platform.nv().setCalls().size() == writesBefore);
  }
  if (!nullText && noHeader) {
    check(status == EFI_NOT_FOUND && progress == string);
  }
  if (!nullText && ownHeader) {
    check(status != EFI_NOT_FOUND);
  }
  if (string != nullptr) {
    check(platform.memory().freePool(string) == EFI_SUCCESS);
  }
  check(platform.memory().live().size() == allocationsBefore);
  check(platform.faults().empty());
  fuzz::endSetupBoot();
  return 0;
}
