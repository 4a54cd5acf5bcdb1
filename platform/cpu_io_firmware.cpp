// Processor instructions behind the port and processor layer (firmware image).
#include "cpu_io.h"

UINT8 CpuIoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID CpuIoWrite8(UINT16 Port, UINT8 Value) { __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port)); }

UINT32 CpuIoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT64 CpuTimeStamp() {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

VOID CpuPause() { __asm__ __volatile__("pause" ::: "memory"); }

UINT8 CpuMmioRead8(UINTN Address) { return *(volatile UINT8 *)Address; }
UINT32 CpuMmioRead32(UINTN Address) { return *(volatile UINT32 *)Address; }
VOID CpuMmioWrite8(UINTN Address, UINT8 Value) { *(volatile UINT8 *)Address = Value; }
VOID CpuMmioWrite32(UINTN Address, UINT32 Value) { *(volatile UINT32 *)Address = Value; }
