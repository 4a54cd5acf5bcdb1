// SPDX-License-Identifier: BSD-2-Clause-Patent
// Processor instructions behind the port and processor layer (firmware image).
//
// Each routine stays a routine of its own even under link-time
// optimization: a memory-mapped register is then reached by one plain move
// and never by an access folded into a compare or test, the spin hint is
// a routine that is nothing but the hint, and the cpuid routine always the
// same bytes. That keeps every hardware access of the image in the few
// instruction forms the emulator's port trap decodes when it runs this
// very image (sim/images/port_trap.cpp).
#include "cpu_io.h"

#define CPU_IO_ROUTINE __attribute__((noinline))

CPU_IO_ROUTINE UINT8 CpuIoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

CPU_IO_ROUTINE VOID CpuIoWrite8(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

CPU_IO_ROUTINE UINT32 CpuIoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

CPU_IO_ROUTINE UINT64 CpuTimeStamp() {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

CPU_IO_ROUTINE VOID CpuPause() { __asm__ __volatile__("pause" ::: "memory"); }

CPU_IO_ROUTINE UINT8 CpuMmioRead8(UINTN Address) { return *(volatile UINT8 *)Address; }
CPU_IO_ROUTINE UINT32 CpuMmioRead32(UINTN Address) { return *(volatile UINT32 *)Address; }
CPU_IO_ROUTINE VOID CpuMmioWrite8(UINTN Address, UINT8 Value) { *(volatile UINT8 *)Address = Value; }
CPU_IO_ROUTINE VOID CpuMmioWrite32(UINTN Address, UINT32 Value) { *(volatile UINT32 *)Address = Value; }

// Written out instruction by instruction (MS x64: Leaf in ECX, Registers
// in RDX), so that the routine always begins with the same bytes up to and
// including the cpuid: the emulator's loader finds it by them
// (sim/images/pe_loader.cpp). RBX is the caller's and is kept.
__attribute__((naked)) CPU_IO_ROUTINE VOID CpuCpuid(UINT32, UINT32[3]) {
  __asm__ __volatile__(
      "pushq %rbx\n"
      "movq %rdx, %r8\n"
      "movl %ecx, %eax\n"
      "xorl %ecx, %ecx\n"
      "cpuid\n"
      "movl %eax, (%r8)\n"
      "movl %ebx, 4(%r8)\n"
      "movl %ecx, 8(%r8)\n"
      "popq %rbx\n"
      "retq\n");
}
