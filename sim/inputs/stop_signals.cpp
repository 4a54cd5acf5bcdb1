// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "stop_signals.h"

#include <pthread.h>

namespace sim {

void addStopSignals(sigset_t *set) {
  sigset_t blocked;
  // With a null set this changes nothing and just reads the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  for (int signal : kStopSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
        sigismember(&blocked, signal) == 0) {
      sigaddset(set, signal);
    }
  }
}

StopSignalsHeld::StopSignalsHeld() {
  sigemptyset(&held_);
  addStopSignals(&held_);
  // The whole former mask is kept, so the destructor restores exactly what the caller had,
  // including signals blocked for other reasons.
  pthread_sigmask(SIG_BLOCK, &held_, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool StopSignalsHeld::arrived() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) {
    return false;
  }
  for (int signal : kStopSignals) {
    // A signal the caller had already blocked may be pending too; it is not in held_ and does not
    // count.
    if (sigismember(&held_, signal) == 1 && sigismember(&pending, signal) == 1) {
      return true;
    }
  }
  return false;
}

}  // namespace sim
