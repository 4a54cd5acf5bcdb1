// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "acpi_support.h"

#include <algorithm>
#include <cstring>

#include "sim/formats/bytes.h"

namespace sim {

namespace {
// Versions the protocol knows: none, 1.0b, 2.0, 3.0.
constexpr EFI_ACPI_TABLE_VERSION kKnownVersions = 0x0F;

uint32_t tableLength(const uint8_t *table) { return le32(table + kAcpiHeaderLength); }
}  // namespace

// Skips the stored checksum byte, so the result does not depend on its old value. If the other
// bytes add up to 0x1F0, sum wraps to 0xF0 and the result is 0x10, which brings the total to 0
// modulo 256.
uint8_t acpiChecksum(const std::vector<uint8_t> &table) {
  uint8_t sum = 0;
  for (size_t i = 0; i < table.size(); i++) {
    if (i != kAcpiHeaderChecksum) {
      sum = static_cast<uint8_t>(sum + table[i]);
    }
  }
  return static_cast<uint8_t>(0u - sum);
}

AcpiSupport::AcpiSupport(ImageTable &images, Memory &memory) : images_(images), memory_(memory) { reset(); }

void AcpiSupport::reset() {
  setCalls_.clear();
  tables_.clear();
  publications_.clear();
  // Handles start at 1 because set() takes 0 as a request to add a table.
  nextHandle_ = 1;
  slot_.protocol = {};
  slot_.protocol.GetAcpiTable = getAcpiTable;
  slot_.protocol.SetAcpiTable = setAcpiTable;
  slot_.protocol.PublishTables = publishTables;
}

// Returns a pool copy of the index-th table, owned by the calling image.
EFI_STATUS EFIAPI AcpiSupport::getAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *self, INTN index, VOID **table,
                                            EFI_ACPI_TABLE_VERSION *version, UINTN *handle) {
  if (self == nullptr || table == nullptr || version == nullptr || handle == nullptr || index < 0) {
    return EFI_INVALID_PARAMETER;
  }
  AcpiSupport &support = Slot::ownerOf(self);
  // The index is a position, not a handle: with handles 1, 2 and 3, removing 2 makes index 1
  // return handle 3.
  if (static_cast<size_t>(index) >= support.tables_.size()) {
    return EFI_NOT_FOUND;
  }
  const AcpiInstalledTable &entry = support.tables_[index];
  EFI_STATUS status =
      support.memory_.allocatePool(EfiBootServicesData, entry.bytes.size(), support.images_.current(), table);
  if (EFI_ERROR(status)) {
    return status;
  }
  std::memcpy(*table, entry.bytes.data(), entry.bytes.size());
  *version = entry.version;
  *handle = entry.handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcpiSupport::setAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *self, VOID *table, BOOLEAN checksum,
                                            EFI_ACPI_TABLE_VERSION version, UINTN *handle) {
  // A null table passes here because set() treats it as a removal.
  if (self == nullptr || handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Slot::ownerOf(self).set(static_cast<const uint8_t *>(table), checksum != 0, version, handle);
}

// A table with handle 0 is added, one with a known handle replaces that
// table, and a null table removes the table of the handle. A table whose
// Length is below the header's size is refused.
EFI_STATUS AcpiSupport::set(const uint8_t *table, bool checksum, EFI_ACPI_TABLE_VERSION version, UINTN *handle) {
  // Handle 0 matches no entry. The iterator stays valid until tables_ itself is changed below.
  auto existing = std::find_if(tables_.begin(), tables_.end(),
                               [&](const AcpiInstalledTable &entry) { return entry.handle == *handle; });
  if (table == nullptr) {
    // The call is logged before its outcome is known; each return in this branch overwrites the
    // provisional status.
    setCalls_.push_back({{}, checksum, version, *handle, EFI_INVALID_PARAMETER});
    if (*handle == 0 || existing == tables_.end()) {
      return setCalls_.back().status = *handle == 0 ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
    }
    tables_.erase(existing);
    return setCalls_.back().status = EFI_SUCCESS;
  }
  uint32_t length = tableLength(table);
  // A refused table is recorded with its Length field, the bytes read.
  size_t recorded = length < kAcpiHeaderSize ? kAcpiHeaderLength + sizeof length : length;
  // Logged before the checks, so refused calls appear too, and with the caller's bytes as they
  // were before any checksum update.
  setCalls_.push_back({std::vector<uint8_t>(table, table + recorded), checksum, version, *handle, EFI_SUCCESS});
  // The reference holds because nothing more is appended to setCalls_ in this call; the success
  // path keeps the status set above.
  AcpiSetCall &call = setCalls_.back();
  // Any bit outside the mask refuses the call: 0x0A passes, while 0x12 leaves 0x10 and fails.
  if (length < kAcpiHeaderSize || (version & ~kKnownVersions) != 0) {
    return call.status = EFI_INVALID_PARAMETER;
  }
  if (*handle != 0 && existing == tables_.end()) {
    return call.status = EFI_NOT_FOUND;
  }
  // The checksum is written into this copy, so the caller's buffer is left unchanged.
  std::vector<uint8_t> copy(table, table + length);
  if (checksum) {
    copy[kAcpiHeaderChecksum] = acpiChecksum(copy);
  }
  // Replacing keeps the table's handle and its index; only a new table takes the next number,
  // which is not reused until reset().
  if (existing != tables_.end()) {
    existing->bytes = std::move(copy);
    existing->version = version;
  } else {
    *handle = nextHandle_++;
    tables_.push_back({*handle, version, std::move(copy)});
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcpiSupport::publishTables(EFI_ACPI_SUPPORT_PROTOCOL *self, EFI_ACPI_TABLE_VERSION version) {
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  AcpiSupport &support = Slot::ownerOf(self);
  // The request is recorded even when its version is then refused; the installed tables are not
  // touched.
  support.publications_.push_back(version);
  return (version & ~kKnownVersions) != 0 ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

}  // namespace sim
