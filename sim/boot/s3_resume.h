// SPDX-License-Identifier: BSD-2-Clause-Patent
// S3 resume of the emulated board: the chip model comes back at power-on,
// the boot-script table saved in the lock box kScriptTableLockBox is
// replayed onto it, and its whole register file (global registers and
// every logical device) is compared with the file at suspend, that is at
// the end of the boot flow. The replay runs on a second instance of the
// chip model so that the board's chip stays as the boot left it. A
// platform with its own S3 save-state writer replays that writer's table
// instead, the one such firmware replays: as the writer holds it, or, when
// the writer keeps it in the boot-script lock boxes, as the table's lock
// box holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/formats/boot_script_view.h"
#include "sim/hardware/chip_f81216a.h"
#include "sim/services/save_state_table.h"

namespace sim {

class Platform;

struct S3ResumeResult {
  bool replayed = false;  // a table was found and accepted
  std::string error;      // why there was no replay
  std::vector<uint8_t> table;
  size_t records = 0;          // I/O-write records replayed
  size_t otherPortWrites = 0;  // bytes written to ports the chip does not claim
  // The platform's own table: records that do not reach I/O ports
  // (memory, PCI, stall, dispatch), replayed as doing nothing to the chip.
  size_t otherRecords = 0;
  // Which table was replayed: the lock box's or the save-state writer's.
  enum class Table { LockBox, SaveState } source = Table::LockBox;
  bool match = false;
  bool leftInConfigMode = false;  // the chip after the replay
  ChipRegisterFile atSuspend;
  ChipRegisterFile afterResume;
  std::vector<std::string> differences;  // one line per differing register
};

// Powers the chip on and replays a table given as bytes. A table the parser
// refuses is not replayed at all.
S3ResumeResult replayBootScript(const uint8_t *bytes, size_t size, ChipF81216A &chip);

// Powers the chip on and replays a table of the platform's save-state
// writer given as bytes. I/O writes of widths 8 to 64 bits write their
// units to successive ports, I/O read-writes write (value read AND mask)
// OR data; a table the parser refuses is not replayed at all.
S3ResumeResult replaySaveStateTable(const uint8_t *bytes, size_t size, ChipF81216A &chip);

// The platform's resume: with a save-state writer, its table; else finds
// the saved table (restoring it in place when its header says it grew on
// the SMM side), replays it on a fresh instance of the board's chip and
// compares.
S3ResumeResult s3Resume(Platform &platform);

}  // namespace sim
