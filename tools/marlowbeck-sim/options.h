// SPDX-License-Identifier: BSD-2-Clause-Patent
// Command line of marlowbeck-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/boot/boot.h"
#include "sim/boot/config_access_calls.h"
#include "sim/boot/protocol_calls.h"
#include "sim/browser/form_browser_session.h"
#include "sim/firmware/nv_store.h"

struct ToolOptions {
  sim::BootPlan plan;
  bool json = false;
  bool setup = false;
  std::string imageFile;  // --image: a host image to boot instead of the built one
  std::string pePath;     // --pe: the firmware image to boot instead of a host image
  std::string nvFile;
  // The variable store's rules: its size, and names whose writes fail.
  uint64_t nvSize = sim::kDefaultNvStoreBytes;
  std::vector<std::u16string> failSetVariables;
  bool help = false;
  bool version = false;
  // --board-out: where the board table goes; boardOnly when nothing else
  // was asked, so that the tool writes it without booting.
  std::string boardOut;
  bool boardOnly = false;
  // Raw sections of the SSDT file in the driver's own volume (empty: the
  // compiled sample) and of a file of the same name in another volume.
  std::vector<std::string> ssdtFiles;
  std::vector<std::string> ssdtOtherFiles;
  // The board resource table: a file, none at all, or the default board
  // (UART 0 with a selectable COM mode of this default and a DOS name).
  std::string boardFile;
  bool noBoard = false;
  uint8_t defaultComType = 1;  // RS485
  // Protocol calls made after initialization, in the order given.
  std::vector<sim::ProtocolCall> calls;
  // --setup-variable: the stored setup variable before the boot (its
  // bytes, or nothing for none), over what the NV file holds.
  bool setupVariableGiven = false;
  std::optional<std::vector<uint8_t>> setupVariable;
  // Texts written, in order, through the standard serial driver's serial
  // I/O on the Super I/O children after initialization.
  std::vector<std::string> serialIoWrites;
  // Configuration access calls on the setup handle, in the order given.
  std::vector<sim::ConfigAccessCall> configAccessCalls;
  // --form, --answer, --defaults: the form browser after initialization.
  bool form = false;
  sim::FormPlan formPlan;
  // --browse: the setup screen on the terminal after initialization.
  bool browse = false;
};

// Parses the arguments and reads the files they name. Returns an error
// message, or nothing when the arguments and files are valid;
// *usageError (when given) tells an error in the arguments themselves
// from a refused file.
std::optional<std::string> parseOptions(const std::vector<std::string> &args, ToolOptions *options,
                                        bool *usageError = nullptr);
std::string usage();
