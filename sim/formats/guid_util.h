// SPDX-License-Identifier: BSD-2-Clause-Patent
// GUID comparison, ordering and text form for the emulated platform.
#pragma once

#include <cstring>
#include <string>

#include "platform/uefi/uefi_base.h"

namespace sim {

inline bool sameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof(EFI_GUID)) == 0; }

struct GuidLess {
  bool operator()(const EFI_GUID &a, const EFI_GUID &b) const { return std::memcmp(&a, &b, sizeof(EFI_GUID)) < 0; }
};

// Upper-case registry format, e.g. 46EE8A89-C3AB-4B35-AEC1-4918E56B091C.
std::string guidToString(const EFI_GUID &guid);

}  // namespace sim
