// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the fuzz targets share: one emulated board for the driver routines
// linked into the target, and the driver's module state set to a known
// starting point before each input.
#pragma once

#include <cstdint>
#include <vector>

#include "acpi/acpi.h"
#include "core/sio.h"
#include "sim/platform.h"

namespace fuzz {

// The emulated board with the chip on 0x4E, created once per process.
sim::Platform &board();

// The chip context after a detection on 0x4E, the built-in device table
// with the LDNs the hook pass gives, and the given board table (exactly
// the bytes given, so that any read past them is caught).
void resetDriverState(const std::vector<uint8_t> &boardTable);

// An empty LGDN buffer at the same address below 4 GiB in every run, as
// the driver's own lies below 4 GiB: the SSDT patch writes the buffer's
// address into the table and goes on scanning it, so an address that
// moved with the process's layout would change what a fixed seed runs.
SIO_LGDN_BUFFER *lgdnBuffer();

}  // namespace fuzz
