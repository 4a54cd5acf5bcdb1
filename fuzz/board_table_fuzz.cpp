// SPDX-License-Identifier: BSD-2-Clause-Patent
// The board resource table is the platform's bytes: every search and every
// consumer (the COM-mode pass, the DOS-name rule of the SSDT patch) must
// stay within them, end, and leave the chip out of configuration mode
// exactly as it found it.
#include <cstring>

#include "acpi/acpi.h"
#include "core/board_table.h"
#include "core/device_programming.h"
#include "sim/firmware/firmware_volume.h"
#include "sim/hardware/chip_f81216a.h"
#include "sim/hardware/io_bus.h"
#include "support/driver_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::resetDriverState(std::vector<uint8_t>(data, data + size));
  for (UINT8 type : {SIO_TYPE_UART, SIO_TYPE_LPT, SIO_TYPE_WDT, SIO_TYPE_BOARD_OTHER}) {
    for (UINT8 instance = 0; instance < 8; instance++) {
      const UINT8 *cursor = gSioBoardTable;
      SioFindBoardDevice(&cursor, 0, type, instance);
      if (cursor != nullptr && (cursor < gSioBoardTable || cursor + BOARD_DEVICE_SIZE > gSioBoardTableEnd ||
                                cursor[BOARD_RECORD_KIND] != BOARD_RECORD_DEVICE)) {
        __builtin_trap();  // a search returned something that is not a device record of the table
      }
    }
  }

  // The board pass, with the chip in configuration mode as initialization has it.
  sim::ChipF81216A *chip = fuzz::board().chip();
  chip->write(0x4E, 1, 0x77);
  chip->write(0x4E, 1, 0x77);
  SioConfigureDevices();
  for (const sim::PortAccess &access : fuzz::board().bus().trace()) {
    if (access.port != 0x4E && access.port != 0x4F) {
      __builtin_trap();
    }
    if (access.isWrite && access.port == 0x4E && (access.value == 0xAA || access.value == 0x77)) {
      __builtin_trap();  // the pass never leaves or re-enters configuration mode
    }
  }
  chip->write(0x4E, 1, 0xAA);

  // The DOS-name rule over the sample table.
  static const std::vector<uint8_t> sample = sim::sampleSsdt();
  std::vector<uint8_t> image = sample;
  SioPatchSsdtImage(image.data(), (UINT32)image.size(), fuzz::lgdnBuffer());
  if (std::memcmp(image.data(), sample.data(), 36) != 0) {
    __builtin_trap();  // no rule touches the table header
  }
  return 0;
}
