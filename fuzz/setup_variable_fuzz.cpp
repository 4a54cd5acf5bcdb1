// SPDX-License-Identifier: BSD-2-Clause-Patent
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

#include "sim/hii/hii_database.h"
#include "support/setup_boot.h"

namespace {

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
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
  check(fuzz::storedSetupVariable() == (size <= fuzz::kSetupVariableSize ? variable : fuzz::createdSetupVariable()));
  fuzz::endSetupBoot();
  return 0;
}
