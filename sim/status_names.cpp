// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "platform.h"
#include "sim/formats/bytes.h"

namespace sim {

std::string statusName(EFI_STATUS status) {
  // Indexed by the code with the error bit removed, so the order is fixed: entry 2 is
  // EFI_INVALID_PARAMETER and entry 28, the last, EFI_END_OF_MEDIA.
  static const char *const kErrors[] = {"EFI_SUCCESS",          "EFI_LOAD_ERROR",           "EFI_INVALID_PARAMETER",
                                        "EFI_UNSUPPORTED",      "EFI_BAD_BUFFER_SIZE",      "EFI_BUFFER_TOO_SMALL",
                                        "EFI_NOT_READY",        "EFI_DEVICE_ERROR",         "EFI_WRITE_PROTECTED",
                                        "EFI_OUT_OF_RESOURCES", "EFI_VOLUME_CORRUPTED",     "EFI_VOLUME_FULL",
                                        "EFI_NO_MEDIA",         "EFI_MEDIA_CHANGED",        "EFI_NOT_FOUND",
                                        "EFI_ACCESS_DENIED",    "EFI_NO_RESPONSE",          "EFI_NO_MAPPING",
                                        "EFI_TIMEOUT",          "EFI_NOT_STARTED",          "EFI_ALREADY_STARTED",
                                        "EFI_ABORTED",          "EFI_ICMP_ERROR",           "EFI_TFTP_ERROR",
                                        "EFI_PROTOCOL_ERROR",   "EFI_INCOMPATIBLE_VERSION", "EFI_SECURITY_VIOLATION",
                                        "EFI_CRC_ERROR",        "EFI_END_OF_MEDIA"};
  // Warning codes have the error bit clear and number separately from errors: 5 is
  // EFI_WARN_STALE_DATA here but EFI_BUFFER_TOO_SMALL above. Plain success is entry 0.
  static const char *const kWarnings[] = {"EFI_SUCCESS",
                                          "EFI_WARN_UNKNOWN_GLYPH",
                                          "EFI_WARN_DELETE_FAILURE",
                                          "EFI_WARN_WRITE_FAILURE",
                                          "EFI_WARN_BUFFER_TOO_SMALL",
                                          "EFI_WARN_STALE_DATA",
                                          "EFI_WARN_FILE_SYSTEM"};
  if (EFI_ERROR(status)) {
    // With 64-bit statuses, 0x800000000000000E leaves 14, which selects EFI_NOT_FOUND.
    UINTN code = status & ~EFI_ERROR_BIT;
    if (code < sizeof kErrors / sizeof kErrors[0]) {
      return kErrors[code];
    }
    // Codes 29 and 30 have no name, so the three after the gap are matched one by one instead of
    // extending the table.
    if (code == 31) return "EFI_END_OF_FILE";
    if (code == 32) return "EFI_INVALID_LANGUAGE";
    if (code == 33) return "EFI_COMPROMISED_DATA";
  } else if (status < sizeof kWarnings / sizeof kWarnings[0]) {
    return kWarnings[status];
  }
  // Reached by unnamed errors such as code 29 and by warnings from 7 up; the number keeps its
  // error bit, so the two kinds stay distinguishable.
  return hexValue(status, 16);
}

}  // namespace sim
