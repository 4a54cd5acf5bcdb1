// SPDX-License-Identifier: BSD-2-Clause-Patent
// The Framework ACPI support protocol of the emulated platform. It keeps
// its own copy of every table it is given and records every call, so that
// a boot report can show what a driver installed and published.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/uefi/uefi_protocols.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"
#include "sim/firmware/memory.h"
#include "sim/formats/wire_formats.h"

namespace sim {

// One SetAcpiTable call: the bytes exactly as the caller passed them (the
// header's Length of them), before any checksum was computed.
struct AcpiSetCall {
  std::vector<uint8_t> bytes;
  bool checksum;
  EFI_ACPI_TABLE_VERSION version;
  UINTN handleIn;
  EFI_STATUS status;
};

// A table the protocol holds: its own copy, checksummed when asked.
struct AcpiInstalledTable {
  UINTN handle;
  EFI_ACPI_TABLE_VERSION version;
  std::vector<uint8_t> bytes;
};

class AcpiSupport {
 public:
  AcpiSupport(ImageTable &images, Memory &memory);
  AcpiSupport(const AcpiSupport &) = delete;
  AcpiSupport &operator=(const AcpiSupport &) = delete;

  EFI_ACPI_SUPPORT_PROTOCOL *protocol() { return &slot_.protocol; }
  const std::vector<AcpiSetCall> &setCalls() const { return setCalls_; }
  const std::vector<AcpiInstalledTable> &tables() const { return tables_; }
  // The version mask of every PublishTables call.
  const std::vector<EFI_ACPI_TABLE_VERSION> &publications() const { return publications_; }
  // No tables, calls or publications.
  void reset();

 private:
  using Slot = ProtocolSlot<EFI_ACPI_SUPPORT_PROTOCOL, AcpiSupport>;
  static EFI_STATUS EFIAPI getAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *self, INTN index, VOID **table,
                                        EFI_ACPI_TABLE_VERSION *version, UINTN *handle);
  static EFI_STATUS EFIAPI setAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *self, VOID *table, BOOLEAN checksum,
                                        EFI_ACPI_TABLE_VERSION version, UINTN *handle);
  static EFI_STATUS EFIAPI publishTables(EFI_ACPI_SUPPORT_PROTOCOL *self, EFI_ACPI_TABLE_VERSION version);
  EFI_STATUS set(const uint8_t *table, bool checksum, EFI_ACPI_TABLE_VERSION version, UINTN *handle);

  ImageTable &images_;
  Memory &memory_;
  Slot slot_{this};
  std::vector<AcpiSetCall> setCalls_;
  std::vector<AcpiInstalledTable> tables_;
  std::vector<EFI_ACPI_TABLE_VERSION> publications_;
  UINTN nextHandle_ = 1;
};

// The byte that makes the table's bytes sum to 0 modulo 256, as if its
// checksum byte (offset 9) were 0.
uint8_t acpiChecksum(const std::vector<uint8_t> &table);

}  // namespace sim
