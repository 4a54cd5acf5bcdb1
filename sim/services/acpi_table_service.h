// SPDX-License-Identifier: BSD-2-Clause-Patent
// The UEFI ACPI table protocol of the emulated platform. InstallAcpiTable
// takes a whole table (the buffer's size must be the header's Length),
// keeps its own copy with the checksum computed and returns a key;
// UninstallAcpiTable removes the table of a key. Every call is recorded,
// and a test can make InstallAcpiTable refuse.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/uefi/uefi_protocols.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"
#include "sim/firmware/memory.h"

namespace sim {

// EFI_ACPI_TABLE_PROTOCOL, written here from the UEFI specification and not
// taken from the driver's definitions.
inline constexpr EFI_GUID kEfiAcpiTableProtocolGuid = {
    0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}};

// One InstallAcpiTable call: the bytes as the caller passed them (the
// buffer's size of them; none when the arguments were refused before the
// table was read), the size given, the key returned (0 when refused).
struct AcpiTableInstallCall {
  std::vector<uint8_t> bytes;
  UINTN size;
  int caller;
  EFI_STATUS status;
  UINTN key;
};

struct AcpiTableUninstallCall {
  UINTN key;
  int caller;
  EFI_STATUS status;
};

// A table the protocol holds, in the order installed.
struct AcpiTableEntry {
  UINTN key;
  int installer;
  std::vector<uint8_t> bytes;
};

class AcpiTableService {
 public:
  AcpiTableService(ImageTable &images, Memory &memory);
  AcpiTableService(const AcpiTableService &) = delete;
  AcpiTableService &operator=(const AcpiTableService &) = delete;

  EFI_ACPI_TABLE_PROTOCOL *protocol() { return &slot_.protocol; }
  const std::vector<AcpiTableInstallCall> &installCalls() const { return installCalls_; }
  const std::vector<AcpiTableUninstallCall> &uninstallCalls() const { return uninstallCalls_; }
  const std::vector<AcpiTableEntry> &tables() const { return tables_; }
  // From now on every InstallAcpiTable whose arguments are valid fails
  // with `status` and keeps nothing (EFI_SUCCESS: tables are taken again).
  void refuseInstall(EFI_STATUS status) { refusal_ = status; }
  // No tables, calls or refusal.
  void reset();

 private:
  using Slot = ProtocolSlot<EFI_ACPI_TABLE_PROTOCOL, AcpiTableService>;
  static EFI_STATUS EFIAPI installAcpiTable(EFI_ACPI_TABLE_PROTOCOL *self, VOID *buffer, UINTN size, UINTN *key);
  static EFI_STATUS EFIAPI uninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *self, UINTN key);
  EFI_STATUS install(const uint8_t *buffer, UINTN size, UINTN *key);

  ImageTable &images_;
  Memory &memory_;
  Slot slot_{this};
  std::vector<AcpiTableInstallCall> installCalls_;
  std::vector<AcpiTableUninstallCall> uninstallCalls_;
  std::vector<AcpiTableEntry> tables_;
  EFI_STATUS refusal_ = EFI_SUCCESS;
  UINTN nextKey_ = 1;
};

}  // namespace sim
