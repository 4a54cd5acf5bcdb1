// SPDX-License-Identifier: BSD-2-Clause-Patent
// The signals that ask this process to stop. Where the emulator leaves
// something on disk that only it would remove (iasl's directory, a store
// being saved), it holds them: blocked until that is gone, then delivered,
// so that they take their course with nothing left behind.
#pragma once

#include <signal.h>

namespace sim {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Adds to *set the stop signals that this process neither ignores nor
// already blocks (those are left as they are).
void addStopSignals(sigset_t *set);

// Holds the stop signals from construction to destruction, which gives the
// mask back and so delivers any that came meanwhile.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld &) = delete;
  StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;
  // Whether one of the held signals came and waits.
  bool arrived() const;

 private:
  sigset_t held_;
  sigset_t previous_;
};

}  // namespace sim
