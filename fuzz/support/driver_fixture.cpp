// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "driver_fixture.h"

#include "core/board_table.h"
#include "platform/host_hardware.h"
#include "sim/firmware/nv_store.h"
#include "sim/hardware/io_bus.h"
#include "sim/images/host_image.h"

extern "C" HOST_HARDWARE gHostHardware;

namespace fuzz {

namespace {
// The driver's global pointers refer into these two vectors after a reset, so they live at
// namespace scope and pointers taken earlier may dangle after the next reset.
std::vector<uint8_t> gBoardTable;
std::vector<SIO_DEVICE_ENTRY> gDeviceTable;
}  // namespace

sim::Platform &board() {
  static sim::NvStore nv;
  // Never deleted, so no platform destructor runs at exit, when nv may already be destroyed.
  static sim::Platform *platform = new sim::Platform(sim::BoardConfig{}, &nv);
  return *platform;
}

// The page is allocated on the first call only; each later call clears the same buffer, wiping
// what an earlier caller left there.
SIO_LGDN_BUFFER *lgdnBuffer() {
  static SIO_LGDN_BUFFER *buffer = [] {
    EFI_PHYSICAL_ADDRESS address = 0x5A000000;
    if (EFI_ERROR(board().memory().allocatePages(AllocateAddress, EfiACPIMemoryNVS, 1, 0, &address))) {
      __builtin_trap();  // the address is taken in this process
    }
    return reinterpret_cast<SIO_LGDN_BUFFER *>(address);
  }();
  *buffer = {};
  return buffer;
}

void resetDriverState(const std::vector<uint8_t> &boardTable) {
  board().bus().clearTrace();
  gHostHardware = sim::hostHardware();
  gSioChipContext = {0, 0x02, 0x16, 0x004E, 0};
  // Working on a copy keeps the LDN change below out of the built-in table.
  gDeviceTable.assign(gSioBuiltInDeviceTable, gSioBuiltInDeviceTable + 5);
  gDeviceTable[2].Ldn = 8;
  gSioDeviceTable = gDeviceTable.data();
  gBoardTable = boardTable;
  gSioBoardTable = gBoardTable.empty() ? nullptr : gBoardTable.data();
  // The end is one past the last byte: 11 bytes give start + 11. An empty table makes both
  // pointers null.
  gSioBoardTableEnd = gBoardTable.empty() ? nullptr : gBoardTable.data() + gBoardTable.size();
}

}  // namespace fuzz
