// SPDX-License-Identifier: BSD-2-Clause-Patent
// Time-stamp-counter frequency: found in the configuration table, or taken
// from the processor's own report of it, or measured against the ACPI
// power-management timer, and then published there.
#include "base_lib.h"
#include "cpu_io.h"
#include "firmware_services.h"
#include "platform_support.h"

static UINT64 mTscFrequency = 0;

// The power-management function's configuration space, bus 0, in
// memory-mapped PCI Express configuration.
constexpr UINTN PmConfigFunction =
    PcdPciExpressBaseAddress + ((PcdAcpiPmPciDevice << 15) | (PcdAcpiPmPciFunction << 12));
constexpr UINTN PmBaseRegister = PmConfigFunction + 0x40;
constexpr UINTN PmControlRegister = PmConfigFunction + 0x44;
constexpr UINT8 PmControlIoEnable = 0x80;
constexpr UINT16 PmTimerPort = PcdAcpiPmIoBase + 8;
// 3580 ticks of the 3.579545 MHz timer, about one millisecond.
constexpr UINT32 PmTimerWaitTicks = 3579;
constexpr UINT32 PmTimerDoneBit = 1u << 23;
// A timer that never advances would hold boot forever. Real timers finish
// the wait in a few thousand reads; this bound stops a dead one within
// about a second.
constexpr UINT32 PmTimerMaxReads = 1000000;

// CPUID leaf 0 gives the highest basic leaf in EAX; leaf 0x15 gives the
// time-stamp counter's ratio to the core crystal clock, denominator in EAX
// and numerator in EBX, and the crystal's frequency in Hz in ECX.
constexpr UINT32 CpuidMaxLeaf = 0x00;
constexpr UINT32 CpuidTscLeaf = 0x15;
constexpr UINTN CpuidEax = 0;
constexpr UINTN CpuidEbx = 1;
constexpr UINTN CpuidEcx = 2;

UINT64 TscFrequencyHz() { return mTscFrequency; }

// The frequency the processor reports, crystal x numerator / denominator;
// 0 when it reports none: no leaf 0x15, or a ratio or crystal of 0 (a
// crystal left unreported, as some processors do, is not guessed), or a
// frequency below 1 Hz. Both factors are 32-bit, so their product is below
// 2^64 and cannot overflow; the quotient is rounded down.
static UINT64 ReportedTscFrequency() {
  UINT32 Registers[3];
  CpuCpuid(CpuidMaxLeaf, Registers);
  if (Registers[CpuidEax] < CpuidTscLeaf) {
    return 0;
  }
  CpuCpuid(CpuidTscLeaf, Registers);
  if (Registers[CpuidEax] == 0) {
    return 0;  // a zero numerator or crystal gives 0 below
  }
  return (UINT64)Registers[CpuidEcx] * Registers[CpuidEbx] / Registers[CpuidEax];
}

// Returns 0 when the timer did not advance far enough within the bound.
static UINT64 MeasureTscFrequency() {
  if ((CpuMmioRead8(PmControlRegister) & PmControlIoEnable) == 0) {
    CpuMmioWrite32(PmBaseRegister, PcdAcpiPmIoBase & 0xFFFC);
  }
  UINT32 Start = CpuIoRead32(PmTimerPort);
  UINT64 Tsc0 = CpuReadTimeStamp();
  UINT32 Now = CpuIoRead32(PmTimerPort);
  UINT32 Reads = 1;
  while (((Start + PmTimerWaitTicks - Now) & PmTimerDoneBit) == 0) {
    if (Reads >= PmTimerMaxReads) {
      return 0;
    }
    CpuSpinHint();
    Now = CpuIoRead32(PmTimerPort);
    Reads++;
  }
  UINT64 Tsc1 = CpuReadTimeStamp();
  return (Tsc1 - Tsc0) * 1000;
}

// The processor's report, when it gives one, spares the 1 ms wait. When
// the 8-byte table cannot be allocated the value is still kept for this
// module, and nothing is published. When the timer does not advance, the
// frequency stays 0 and no table is published.
EFI_STATUS TscFrequencyConstructor() {
  VOID *Table = nullptr;
  if (!EFI_ERROR(FindConfigurationTable(&gTscFrequencyTableGuid, &Table))) {
    if (Table != nullptr) {
      mTscFrequency = LoadU64(Table);
    }
    return EFI_SUCCESS;
  }
  VOID *Buffer = PoolAllocate(sizeof(UINT64));
  UINT64 Frequency = ReportedTscFrequency();
  if (Frequency == 0) {
    Frequency = MeasureTscFrequency();
  }
  if (Frequency == 0) {
    if (Buffer != nullptr) {
      PoolFree(Buffer);
    }
    return EFI_NOT_READY;
  }
  mTscFrequency = Frequency;
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  StoreU64(Buffer, Frequency);
  gBootServices->InstallConfigurationTable((EFI_GUID *)&gTscFrequencyTableGuid, Buffer);
  return EFI_SUCCESS;
}
