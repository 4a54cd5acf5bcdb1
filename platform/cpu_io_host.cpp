// SPDX-License-Identifier: BSD-2-Clause-Patent
// The port and processor layer of the host image: every access goes to the
// emulated platform through the table its loader fills in.
#include "cpu_io.h"
#include "host_hardware.h"

extern "C" __attribute__((visibility("default"))) HOST_HARDWARE gHostHardware = {};

UINT8 CpuIoRead8(UINT16 Port) { return gHostHardware.IoRead8(Port); }
VOID CpuIoWrite8(UINT16 Port, UINT8 Value) { gHostHardware.IoWrite8(Port, Value); }
UINT32 CpuIoRead32(UINT16 Port) { return gHostHardware.IoRead32(Port); }
UINT64 CpuTimeStamp() { return gHostHardware.TimeStamp(); }
VOID CpuPause() { gHostHardware.Pause(); }
UINT8 CpuMmioRead8(UINTN Address) { return gHostHardware.MmioRead8(Address); }
UINT32 CpuMmioRead32(UINTN Address) { return gHostHardware.MmioRead32(Address); }
VOID CpuMmioWrite8(UINTN Address, UINT8 Value) { gHostHardware.MmioWrite8(Address, Value); }
VOID CpuMmioWrite32(UINTN Address, UINT32 Value) { gHostHardware.MmioWrite32(Address, Value); }
VOID CpuCpuid(UINT32 Leaf, UINT32 Registers[3]) { gHostHardware.Cpuid(Leaf, Registers); }
