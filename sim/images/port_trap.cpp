// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "port_trap.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "pe_loader.h"
#include "sim/formats/bytes.h"
#include "sim/hardware/board_hardware.h"
#include "sim/hardware/chipset.h"
#include "sim/hardware/io_bus.h"
#include "sim/platform.h"

namespace sim {

namespace {

std::vector<const LoadedPeImage *> gImages;
bool gInstalled = false;
struct sigaction gPreviousSegv {};
struct sigaction gPreviousIll {};
unsigned gTscDepth = 0;
PortTrapCounts gCounts;

const LoadedPeImage *imageAt(uint64_t address) {
  for (const LoadedPeImage *image : gImages) {
    if (image->contains(address)) {
      return image;
    }
  }
  return nullptr;
}

// Register numbers of the instruction encoding, in the order of the
// ModRM reg field extended by REX.R.
constexpr int kRegister[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                               REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

uint64_t readRegister(greg_t *g, unsigned number, unsigned width, bool rex) {
  if (width == 1 && !rex && number >= 4 && number < 8) {
    return (static_cast<uint64_t>(g[kRegister[number - 4]]) >> 8) & 0xFF;  // AH, CH, DH, BH
  }
  uint64_t value = static_cast<uint64_t>(g[kRegister[number]]);
  return width >= 8 ? value : value & ((1ull << (8 * width)) - 1);
}

// Stores a loaded value as the processor does: 8- and 16-bit loads keep
// the rest of the register, 32-bit loads clear its upper half.
void writeRegister(greg_t *g, unsigned number, unsigned width, bool rex, uint64_t value) {
  if (width == 1 && !rex && number >= 4 && number < 8) {
    uint64_t &reg = reinterpret_cast<uint64_t &>(g[kRegister[number - 4]]);
    reg = (reg & ~0xFF00ull) | ((value & 0xFF) << 8);
    return;
  }
  uint64_t &reg = reinterpret_cast<uint64_t &>(g[kRegister[number]]);
  if (width == 1) {
    reg = (reg & ~0xFFull) | (value & 0xFF);
  } else if (width == 2) {
    reg = (reg & ~0xFFFFull) | (value & 0xFFFF);
  } else if (width == 4) {
    reg = value & 0xFFFFFFFFull;
  } else {
    reg = value;
  }
}

// The real counter, for host code that reads it while the trap is on (the
// platform's own code called from the image, the clock of the C library).
// The handler runs with the counter enabled, so the instruction works here.
uint64_t hostTimeStamp() {
  uint32_t low, high;
  __asm__ __volatile__("rdtsc" : "=a"(low), "=d"(high));
  return (static_cast<uint64_t>(high) << 32) | low;
}

void setAccumulator(greg_t *g, uint64_t value) {
  g[REG_RAX] = static_cast<greg_t>(value & 0xFFFFFFFFull);
  g[REG_RDX] = static_cast<greg_t>(value >> 32);
}

// rdtsc (0F 31) and rdtscp (0F 01 F9): from the platform's clock in image
// code, from the host's clock elsewhere.
bool emulateTimeStamp(const uint8_t *code, greg_t *g, bool inImage) {
  unsigned length = 0;
  if (code[0] == 0x0F && code[1] == 0x31) {
    length = 2;
  } else if (code[0] == 0x0F && code[1] == 0x01 && code[2] == 0xF9) {
    length = 3;
    g[REG_RCX] = 0;
  } else {
    return false;
  }
  Platform *platform = Platform::current();
  setAccumulator(g, inImage && platform != nullptr ? platform->timeStamp() : hostTimeStamp());
  g[REG_RIP] += length;
  gCounts.timeStamps++;
  return true;
}

// in/out with an immediate port (E4-E7) or the port in DX (EC-EF); a 0x66
// prefix makes the double-word forms 16-bit.
bool emulatePort(const uint8_t *code, greg_t *g) {
  unsigned at = 0;
  bool operand16 = false;
  if (code[at] == 0x66) {
    operand16 = true;
    at++;
  }
  uint8_t opcode = code[at++];
  if (opcode < 0xE4 || (opcode > 0xE7 && opcode < 0xEC) || opcode > 0xEF) {
    return false;
  }
  uint16_t port = 0;
  if (opcode <= 0xE7) {
    port = code[at++];
  } else {
    port = static_cast<uint16_t>(g[REG_RDX] & 0xFFFF);
  }
  bool isOut = (opcode & 0x02) != 0;
  unsigned width = (opcode & 0x01) == 0 ? 1 : (operand16 ? 2 : 4);
  Platform *platform = Platform::current();
  if (platform == nullptr) {
    return false;
  }
  if (isOut) {
    platform->bus().write(port, static_cast<uint8_t>(width), static_cast<uint32_t>(readRegister(g, 0, width, false)));
  } else {
    writeRegister(g, 0, width, false, platform->bus().read(port, static_cast<uint8_t>(width)));
  }
  g[REG_RIP] += at;
  gCounts.ports++;
  return true;
}

// The moves that reach memory-mapped registers: 88/89 (store a register),
// 8A/8B (load), 0F B6/B7 (load with zero extension), C6/C7 /0 (store an
// immediate), with optional 0x66 and REX prefixes. The address comes from
// the fault; only the length of the ModRM operand is decoded.
bool emulateMmio(const uint8_t *code, greg_t *g, uint64_t address) {
  Platform *platform = Platform::current();
  if (platform == nullptr || !platform->pcie().covers(address)) {
    return false;
  }
  unsigned at = 0;
  bool operand16 = false;
  uint8_t rex = 0;
  if (code[at] == 0x66) {
    operand16 = true;
    at++;
  }
  if ((code[at] & 0xF0) == 0x40) {
    rex = code[at++];
  }
  bool wide = (rex & 0x08) != 0;
  unsigned opcode = code[at++];
  if (opcode == 0x0F) {
    opcode = 0x0F00 | code[at++];
  }
  unsigned width = wide ? 8 : (operand16 ? 2 : 4);
  enum { Load, LoadZeroExtend, Store, StoreImmediate } kind;
  switch (opcode) {
    case 0x88:
      kind = Store;
      width = 1;
      break;
    case 0x89:
      kind = Store;
      break;
    case 0x8A:
      kind = Load;
      width = 1;
      break;
    case 0x8B:
      kind = Load;
      break;
    case 0x0FB6:
      kind = LoadZeroExtend;
      width = 1;
      break;
    case 0x0FB7:
      kind = LoadZeroExtend;
      width = 2;
      break;
    case 0xC6:
      kind = StoreImmediate;
      width = 1;
      break;
    case 0xC7:
      kind = StoreImmediate;
      break;
    default:
      return false;
  }
  if (width == 8) {
    return false;  // the configuration space is reached in 8- to 32-bit accesses
  }
  uint8_t modrm = code[at++];
  unsigned mod = modrm >> 6, reg = ((modrm >> 3) & 7) | ((rex & 0x04) ? 8 : 0), rm = modrm & 7;
  if (mod == 3 || ((opcode == 0xC6 || opcode == 0xC7) && (reg & 7) != 0)) {
    return false;
  }
  if (rm == 4) {
    uint8_t sib = code[at++];
    if (mod == 0 && (sib & 7) == 5) {
      at += 4;
    }
  } else if (mod == 0 && rm == 5) {
    at += 4;
  }
  at += mod == 1 ? 1 : (mod == 2 ? 4 : 0);
  uint8_t bytes = static_cast<uint8_t>(width);
  switch (kind) {
    case Store:
      platform->pcie().write(address, bytes, static_cast<uint32_t>(readRegister(g, reg, width, rex != 0)));
      break;
    case StoreImmediate: {
      size_t size = width == 1 ? 1 : (width == 2 ? 2 : 4);
      uint32_t immediate = static_cast<uint32_t>(loadLe(code + at, size));
      at += size;
      platform->pcie().write(address, bytes, immediate);
      break;
    }
    case Load:
      writeRegister(g, reg, width, rex != 0, platform->pcie().read(address, bytes));
      break;
    case LoadZeroExtend:
      writeRegister(g, reg, operand16 ? 2 : (wide ? 8 : 4), rex != 0, platform->pcie().read(address, bytes));
      break;
  }
  g[REG_RIP] += at;
  gCounts.mmio++;
  return true;
}

void chain(const struct sigaction &previous, int signal, siginfo_t *info, void *context) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // Default action: put it back and let the instruction fault again.
  sigaction(signal, &previous, nullptr);
}

bool handle(int signal, siginfo_t *info, void *context);

// The handler's own code (the platform's models, the allocator) may read
// the counter: it is enabled while the handler runs.
void onFault(int signal, siginfo_t *info, void *context) {
  int savedErrno = errno;
  if (gTscDepth > 0) {
    prctl(PR_SET_TSC, PR_TSC_ENABLE, 0, 0, 0);
  }
  bool handled = handle(signal, info, context);
  if (gTscDepth > 0) {
    prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0);
  }
  errno = savedErrno;
  if (!handled) {
    chain(signal == SIGILL ? gPreviousIll : gPreviousSegv, signal, info, context);
  }
}

bool handle(int signal, siginfo_t *info, void *context) {
  auto *uc = static_cast<ucontext_t *>(context);
  greg_t *g = uc->uc_mcontext.gregs;
  uint64_t rip = static_cast<uint64_t>(g[REG_RIP]);
  const LoadedPeImage *image = imageAt(rip);
  const auto *code = reinterpret_cast<const uint8_t *>(rip);
  if (signal == SIGILL) {
    if (image != nullptr && image->cpuidSites().count(rip) != 0) {
      Platform *platform = Platform::current();
      if (platform == nullptr) {
        return false;
      }
      uint32_t registers[4];
      platform->hardware().cpuid(static_cast<uint32_t>(g[REG_RAX]), registers);
      g[REG_RAX] = registers[0];
      g[REG_RBX] = registers[1];
      g[REG_RCX] = registers[2];
      g[REG_RDX] = registers[3];
      g[REG_RIP] += 2;
      return true;
    }
    if (image != nullptr && image->spinHintSites().count(rip) != 0) {
      if (Platform *platform = Platform::current()) {
        platform->bus().clock().advance(kPauseNanoseconds);
      }
      g[REG_RIP] += 2;
      gCounts.spinHints++;
      return true;
    }
    return false;
  }
  // A general-protection fault was raised by an instruction the processor
  // fetched, so its bytes can be read; rdtsc may come from any code.
  if (info->si_code == SI_KERNEL && emulateTimeStamp(code, g, image != nullptr)) {
    return true;
  }
  if (image == nullptr) {
    return false;
  }
  if (info->si_code == SI_KERNEL) {
    return emulatePort(code, g);
  }
  return emulateMmio(code, g, reinterpret_cast<uint64_t>(info->si_addr));
}

void install() {
  if (gInstalled) {
    return;
  }
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &gPreviousSegv);
  sigaction(SIGILL, &action, &gPreviousIll);
  gInstalled = true;
}

}  // namespace

void portTrapAttach(const LoadedPeImage *image) {
  install();
  gImages.push_back(image);
}

void portTrapDetach(const LoadedPeImage *image) {
  gImages.erase(std::remove(gImages.begin(), gImages.end(), image), gImages.end());
}

void tscTrapEnter() {
  if (gTscDepth++ == 0) {
    prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0);
  }
}

void tscTrapLeave() {
  if (gTscDepth > 0 && --gTscDepth == 0) {
    prctl(PR_SET_TSC, PR_TSC_ENABLE, 0, 0, 0);
  }
}

PortTrapCounts portTrapCounts() { return gCounts; }

}  // namespace sim
