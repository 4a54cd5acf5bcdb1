// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SSDT sections come from a firmware volume: the patch must read and
// write only inside the table image, whatever its bytes, and never change
// its length or header.
#include <cstring>

#include "acpi/acpi.h"
#include "support/driver_fixture.h"

namespace {

// A board table that names, hides and omits DOS names.
const std::vector<uint8_t> kBoard = {
    0x00, 0x04, 0x01, 0x00,                                                                    // UART 0
    0x03, 0x0D, 0x01, 'C',  'O',  'M',  '1',  ' ', ' ', ' ', ' ', ' ', ' ',                    // its name
    0x00, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x00, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // UART 1 hidden
    0x00, 0x04, 0x03, 0x00, 0x03, 0x0D, 0x01, 'L', 'P', 'T', '1', ' ', ' ', ' ', ' ', ' ', ' ', 0xFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::resetDriverState(kBoard);
  // The image is the section's bytes; the scan is bounded by its length.
  std::vector<uint8_t> image(data, data + size);
  SioPatchSsdtImage(image.data(), (UINT32)image.size(), fuzz::lgdnBuffer());

  // The section test of the ready-to-boot handler, on sections of any size.
  bool complete = SioIsSioTable(image.data(), image.size());
  if (complete && size < 36) {
    __builtin_trap();
  }
  return 0;
}
