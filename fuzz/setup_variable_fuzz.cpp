// The stored setup variable is whatever the variable store holds: any
// bytes, any length. A whole boot of the setup image over it must succeed,
// leave no fault the platform noticed, and give a boot script whose S3
// replay programs the chip as the boot left it. A variable of at most 67
// bytes is taken as found and never written back; a longer one is
// replaced by the variable the first boot on this board creates.
//
// Input: the variable's bytes.
#include <cstdint>
#include <vector>

#include "support/setup_boot.h"

namespace {

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// What the first boot on the fuzz board stores: the form's defaults, record
// 0 for UART instance 0 (the built-in device table's enabled row), three
// rows counted, and UART 0's COM type from its board record (RS485).
std::vector<uint8_t> createdVariable() {
  std::vector<uint8_t> v(67, 0);
  v[3] = 0x01;                 // Records[0].Type: UART
  v[5] = 1;                    // Records[0].Mode: Enable
  v[6] = 0xE8, v[7] = 0x03;    // base 0x3E8
  v[10] = 4;                   // IRQ 4
  v[18] = 0xF8, v[19] = 0x02;  // Records[1]: Disable, 0x2F8, IRQ 3
  v[22] = 3;
  v[30] = 0xE8, v[31] = 0x03;  // Records[2]: Disable, 0x3E8, IRQ 4
  v[34] = 4;
  v[42] = 0xE8, v[43] = 0x02;  // Records[3]: Disable, 0x2E8, IRQ 3
  v[46] = 3;
  v[56] = 38;  // Records[4]: watchdog off, 38 counts of seconds
  v[60] = 3;   // DeviceCount
  v[61] = 1;   // ComType[0]: RS485
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::setupBoard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> variable(data, data + size);
  fuzz::SetupBootResult boot = fuzz::bootSetupImage(variable);
  sim::Platform &platform = fuzz::setupBoard();
  check(boot.entryStatus == EFI_SUCCESS);
  check(platform.faults().empty());
  check(boot.s3.replayed && boot.s3.match && !boot.s3.leftInConfigMode);
  check(!platform.chip()->inConfigMode());
  check(platform.hiiDatabase().lists().size() == 1);
  check(fuzz::storedSetupVariable() == (size <= 67 ? variable : createdVariable()));
  fuzz::endSetupBoot();
  return 0;
}
