// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's one path to the processor and the chipset: byte and
// double-word port I/O, the time-stamp counter, the spin-loop hint,
// memory-mapped access and the processor's identification leaves. The
// firmware image implements it with processor instructions
// (cpu_io_firmware.cpp); the host image forwards every call to the
// emulated platform (cpu_io_host.cpp).
#pragma once

#include "uefi/uefi_base.h"

UINT8 CpuIoRead8(UINT16 Port);
VOID CpuIoWrite8(UINT16 Port, UINT8 Value);
UINT32 CpuIoRead32(UINT16 Port);
UINT64 CpuTimeStamp();
VOID CpuPause();
UINT8 CpuMmioRead8(UINTN Address);
UINT32 CpuMmioRead32(UINTN Address);
VOID CpuMmioWrite8(UINTN Address, UINT8 Value);
VOID CpuMmioWrite32(UINTN Address, UINT32 Value);
// CPUID of Leaf (sub-leaf 0): Registers receives EAX, EBX and ECX (no
// caller needs EDX, which is not stored).
VOID CpuCpuid(UINT32 Leaf, UINT32 Registers[3]);
