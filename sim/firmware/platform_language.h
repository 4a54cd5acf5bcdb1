// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's language variables, global variables of the UEFI
// specification under the EFI global variable GUID: PlatformLangCodes,
// the languages the platform offers (volatile, set anew at every boot),
// and PlatformLang, the one it is set to (non-volatile: a stored value is
// kept from boot to boot unless the run sets another). Both are ASCII,
// NUL-terminated, with boot-service and run-time access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nv_store.h"
#include "platform/uefi/uefi_base.h"

namespace sim {

// 8BE4DF61-93CA-11D2-AA0D-00E098032B8C.
inline constexpr EFI_GUID kEfiGlobalVariable = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

constexpr char16_t kPlatformLangName[] = u"PlatformLang";
constexpr char16_t kPlatformLangCodesName[] = u"PlatformLangCodes";
constexpr uint32_t kPlatformLangAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kPlatformLangCodesAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr const char *kPlatformLangCodes = "en-US;fr-FR;zh-TW;ja-JP";
constexpr const char *kDefaultPlatformLang = "en-US";

// Sets the two variables as a boot begins: PlatformLang to `language`
// when one is given, else to the default when none is stored.
void setPlatformLanguageVariables(NvStore &nv, const std::optional<std::string> &language);

// The longest language code accepted, as RFC 4646 asks implementations to
// hold.
constexpr size_t kLanguageCodeMaxLength = 42;
// Nothing when `code` is an RFC 4646 language tag in form (subtags of 1 to
// 8 letters or digits separated by '-', the first of 2 to 8 letters, at
// most 42 characters); otherwise what is wrong with it.
std::optional<std::string> checkLanguageCode(const std::string &code);

}  // namespace sim
