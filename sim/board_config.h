// SPDX-License-Identifier: BSD-2-Clause-Patent
// What an emulated board is made of: the chip and where it answers, the
// firmware's revision, the clocks, the PCDs, the protocols the platform
// leaves out and the files of the firmware volumes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/firmware/firmware_volume.h"
#include "sim/formats/guid_util.h"

namespace sim {

// Where a PCI function sits.
struct PciLocation {
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  bool operator==(const PciLocation &other) const = default;
};

// The ACPI protocols the firmware offers: the Framework ACPI support
// protocol (the seed's platform), the UEFI ACPI table protocol (standard
// PI/UEFI firmware), both, or neither.
enum class AcpiProtocols { Support, Table, Both, None };
inline bool offersAcpiSupport(AcpiProtocols offered) {
  return offered == AcpiProtocols::Support || offered == AcpiProtocols::Both;
}
inline bool offersAcpiTable(AcpiProtocols offered) {
  return offered == AcpiProtocols::Table || offered == AcpiProtocols::Both;
}
// The names of the choices, as the tool takes them and the report gives them.
inline constexpr std::pair<const char *, AcpiProtocols> kAcpiProtocolsNames[] = {{"support", AcpiProtocols::Support},
                                                                                 {"table", AcpiProtocols::Table},
                                                                                 {"both", AcpiProtocols::Both},
                                                                                 {"none", AcpiProtocols::None}};
// Whether the platform's save-state writer keeps its table in the
// boot-script lock boxes, saved at DXE SMM ready-to-lock before the
// drivers' notifications of that protocol run (a writer dispatched before
// them, as OVMF's is) or after them.
enum class PlatformScriptLockBoxes { None, SavedBeforeDrivers, SavedAfterDrivers };
// The names of the choices, as the tool takes them.
inline constexpr std::pair<const char *, PlatformScriptLockBoxes> kPlatformScriptLockBoxesNames[] = {
    {"none", PlatformScriptLockBoxes::None},
    {"before", PlatformScriptLockBoxes::SavedBeforeDrivers},
    {"after", PlatformScriptLockBoxes::SavedAfterDrivers}};
// What the processor reports of its time-stamp counter in CPUID leaf 0x15:
// the core crystal's frequency and the counter's ratio to it.
struct CpuidTsc {
  uint32_t crystalHz = 0;
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

struct BoardConfig {
  std::optional<uint16_t> chipPort = 0x4E;  // empty: no chip answers anywhere
  uint8_t chipId1 = 0x02;
  uint8_t chipId2 = 0x16;
  uint32_t systemTableRevision = (2u << 16) | 70u;
  uint64_t tscHz = 2400000000ull;
  uint32_t pmTimerStart = 0x123456;
  bool pmTimerFrozen = false;
  uint8_t pmControl = 0x00;  // PCI register 0x44 of the PM function at power-on
  std::optional<uint64_t> presetTscFrequencyTable;
  // None: the processor's highest basic CPUID leaf lies below 0x15.
  std::optional<CpuidTsc> cpuidTsc;
  std::optional<std::vector<uint8_t>> boardTable;  // the board resource table's pointer PCD
  std::map<uint64_t, std::vector<uint8_t>> extraPointerPcds;
  std::set<EFI_GUID, GuidLess> omittedProtocols;  // platform protocols left out
  AcpiProtocols acpiProtocols = AcpiProtocols::Support;
  bool poolBelow4G = false;
  // Firmware volumes: the files of the volume the driver is loaded from,
  // then those of each other volume.
  std::vector<FvFile> ownVolume;
  std::vector<std::vector<FvFile>> otherVolumes;
  // The board's PCD database declares the two 64-bit tokens of the shared
  // boot-script state (as firmware that carries that writer does).
  bool bootScriptPcdsDeclared = true;
  // The platform offers EFI_S3_SAVE_STATE_PROTOCOL, its own boot-script
  // writer, and its resume replays that writer's table.
  bool s3SaveState = false;
  // With that writer: its table begins with a record of its own, and it
  // keeps the table in the boot-script lock boxes, which its resume then
  // reads.
  PlatformScriptLockBoxes platformScriptLockBoxes = PlatformScriptLockBoxes::None;
  // PlatformLang for every boot, over a stored value (none: the stored
  // value, or en-US when none is stored).
  std::optional<std::string> platformLang;
  // The LPC bridge the chip sits behind, as a PCI I/O handle of the PCI
  // host bridge (none: the board has no such handle).
  std::optional<PciLocation> lpcBridge;
};

}  // namespace sim
