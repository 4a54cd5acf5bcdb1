// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whole boots of the setup host image, one per fuzz input. The image is
// loaded once for the run and its writable data put back to what the load
// left before every boot, so each boot starts from the image's initial
// data as a fresh load does, without a load per input (a load costs more
// than the boot, and would give libFuzzer a new coverage module each
// time). The platform is reset in place before each boot; the boot is the
// one marlowbeck-sim makes: entry point, the ready-to-lock signals,
// ready-to-boot, then an S3 suspend and resume of the board.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/boot/s3_resume.h"
#include "sim/platform.h"

namespace fuzz {

// The board of every setup boot: the chip on 0x4E, a board table with
// UART 0's block (a selectable COM mode, RS485 by default, and a DOS
// name), the sample SSDT in the driver's volume, and the time-stamp
// counter's frequency in the configuration table (its measurement, a
// thousand timer reads, is not what these targets are after).
sim::Platform &setupBoard();

struct SetupBootResult {
  EFI_STATUS entryStatus = EFI_SUCCESS;
  sim::S3ResumeResult s3;
};

// Resets the board (unless endSetupBoot left it reset), stores `variable`
// as the setup variable (any bytes, any length; nothing for no variable),
// and boots the setup image.
SetupBootResult bootSetupImage(const std::optional<std::vector<uint8_t>> &variable);

// Frees what the boot left, once its results are checked: the setup
// variable is erased and the board reset. An input that ends with more
// allocations than it freed is run again by libFuzzer, to look for a leak;
// a boot freed by the next input's reset would be every time it allocates
// more than the one before.
void endSetupBoot();

// The stored setup variable's bytes, or nothing.
std::optional<std::vector<uint8_t>> storedSetupVariable();

// The setup variable's size: a stored variable of at most this many bytes
// is taken as found.
constexpr size_t kSetupVariableSize = 67;

// What the first boot on this board stores: the form's defaults, record 0
// for UART instance 0 (the built-in device table's enabled row), three rows
// counted, and UART 0's COM type from its board record (RS485).
std::vector<uint8_t> createdSetupVariable();

}  // namespace fuzz
