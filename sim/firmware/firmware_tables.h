// SPDX-License-Identifier: BSD-2-Clause-Patent
// The service tables of the emulated platform: every function of the
// boot-service and runtime-service tables forwards to the current platform.
#pragma once

#include "sim/platform.h"

namespace sim {

void fillBootServices(EFI_BOOT_SERVICES *table);
void fillRuntimeServices(EFI_RUNTIME_SERVICES *table);

}  // namespace sim
