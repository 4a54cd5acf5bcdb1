// SPDX-License-Identifier: BSD-2-Clause-Patent
// The trap that connects a loaded PE image to the platform's models. A
// user process cannot execute port instructions: `in` and `out` raise a
// general-protection fault (SIGSEGV), and so does `rdtsc` while the
// time-stamp counter is switched to faulting for the process. Memory-mapped
// accesses to the PCI Express window fault because nothing is mapped there.
// The handler decodes the faulting instruction, performs it against
// Platform::current()'s bus, clock and configuration space, and resumes
// after it. The process's I/O privilege is never raised: the machine's own
// ports are never touched.
#pragma once

#include <cstdint>

namespace sim {

class LoadedPeImage;

// A PE image's code is now (or no longer) mapped; the handler is installed
// with the first image and stays installed.
void portTrapAttach(const LoadedPeImage *image);
void portTrapDetach(const LoadedPeImage *image);

// Makes `rdtsc` fault while code of a PE image runs (nesting counted);
// host code running at other times reads the counter natively.
void tscTrapEnter();
void tscTrapLeave();

// What the trap has emulated so far in this process (for tests).
struct PortTrapCounts {
  uint64_t ports = 0;
  uint64_t timeStamps = 0;
  uint64_t mmio = 0;
  uint64_t spinHints = 0;
};
PortTrapCounts portTrapCounts();

}  // namespace sim
