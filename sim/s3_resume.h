// S3 resume of the emulated board: the chip model comes back at power-on,
// the boot-script table saved in the lock box kScriptTableLockBox is
// replayed onto it, and its whole register file (global registers and
// every logical device) is compared with the file at suspend, that is at
// the end of the boot flow. The replay runs on a second instance of the
// chip model so that the board's chip stays as the boot left it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot_script_view.h"
#include "chip_f81216a.h"

namespace sim {

class Platform;

struct S3ResumeResult {
  bool replayed = false;  // a table was found and accepted
  std::string error;      // why there was no replay
  std::vector<uint8_t> table;
  size_t records = 0;          // I/O-write records replayed
  size_t otherPortWrites = 0;  // bytes written to ports the chip does not claim
  bool match = false;
  bool leftInConfigMode = false;  // the chip after the replay
  ChipRegisterFile atSuspend;
  ChipRegisterFile afterResume;
  std::vector<std::string> differences;  // one line per differing register
};

// Powers the chip on and replays a table given as bytes. A table the parser
// refuses is not replayed at all.
S3ResumeResult replayBootScript(const uint8_t *bytes, size_t size, ChipF81216A &chip);

// The platform's resume: finds the saved table (restoring it in place when
// its header says it grew on the SMM side), replays it on a fresh instance
// of the board's chip and compares.
S3ResumeResult s3Resume(Platform &platform);

}  // namespace sim
