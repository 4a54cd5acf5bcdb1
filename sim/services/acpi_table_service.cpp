// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "acpi_table_service.h"

#include <algorithm>

#include "acpi_support.h"
#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"

namespace sim {

// Turns protocol calls into a list of owned tables and two call logs. The static entry points
// recover the service from the protocol pointer. An install is logged first as refused, and
// install() then completes that newest log entry and stores a checksummed copy under a fresh key.
// An uninstall looks its key up and logs the outcome last. reset() rebuilds the function pointers
// and restarts keys at 1, so a key from before a reset can later name a different table.
AcpiTableService::AcpiTableService(ImageTable &images, Memory &memory) : images_(images), memory_(memory) { reset(); }

void AcpiTableService::reset() {
  installCalls_.clear();
  uninstallCalls_.clear();
  tables_.clear();
  refusal_ = EFI_SUCCESS;
  nextKey_ = 1;
  slot_.protocol = {};
  slot_.protocol.InstallAcpiTable = installAcpiTable;
  slot_.protocol.UninstallAcpiTable = uninstallAcpiTable;
}

EFI_STATUS EFIAPI AcpiTableService::installAcpiTable(EFI_ACPI_TABLE_PROTOCOL *self, VOID *buffer, UINTN size,
                                                     UINTN *key) {
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  AcpiTableService &service = Slot::ownerOf(self);
  // Logged before the arguments are checked, so a refused call still shows. install() finds this
  // entry with back(), so nothing may be appended in between.
  service.installCalls_.push_back({{}, size, service.images_.current(), EFI_INVALID_PARAMETER, 0});
  if (buffer == nullptr || key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = service.install(static_cast<const uint8_t *>(buffer), size, key);
  service.installCalls_.back().status = status;
  return status;
}

// The buffer must hold a whole table whose Length is the size given; one
// in the platform's pool must also end inside its allocation. The copy's
// checksum is computed, so the caller's checksum byte does not matter.
EFI_STATUS AcpiTableService::install(const uint8_t *buffer, UINTN size, UINTN *key) {
  AcpiTableInstallCall &call = installCalls_.back();
  const bool inAllocation = memory_.find(buffer) != nullptr;
  // The minimum size also keeps the Length read below inside the buffer.
  if (size < kAcpiHeaderSize || (inAllocation && !memory_.contains(buffer, size))) {
    return EFI_INVALID_PARAMETER;
  }
  call.bytes.assign(buffer, buffer + size);
  // The bytes are already in the log here, so a Length mismatch can be inspected.
  if (le32(buffer + kAcpiHeaderLength) != size) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(refusal_)) {
    return refusal_;
  }
  // The checksum goes into a second copy; the log keeps the caller's byte.
  std::vector<uint8_t> copy = call.bytes;
  copy[kAcpiHeaderChecksum] = acpiChecksum(copy);
  call.key = *key = nextKey_++;
  tables_.push_back({call.key, call.caller, std::move(copy)});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcpiTableService::uninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *self, UINTN key) {
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  AcpiTableService &service = Slot::ownerOf(self);
  auto entry = std::find_if(service.tables_.begin(), service.tables_.end(),
                            [&](const AcpiTableEntry &table) { return table.key == key; });
  EFI_STATUS status = EFI_NOT_FOUND;
  if (entry != service.tables_.end()) {
    service.tables_.erase(entry);
    status = EFI_SUCCESS;
  }
  service.uninstallCalls_.push_back({key, service.images_.current(), status});
  return status;
}

}  // namespace sim
