// SPDX-License-Identifier: BSD-2-Clause-Patent
// The tables every image is handed: the system table, the boot-service and
// runtime-service tables behind it (their functions forward to the current
// platform), and the configuration table the system table points at.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "event_queue.h"
#include "platform/uefi/uefi_system_table.h"

namespace sim {

class SystemTables {
 public:
  SystemTables(uint32_t revision, EventQueue &events);
  SystemTables(const SystemTables &) = delete;
  SystemTables &operator=(const SystemTables &) = delete;

  EFI_SYSTEM_TABLE *systemTable() { return &systemTable_; }
  // Adds, replaces or (with a null table) removes the entry of a GUID, and
  // signals the event group of that GUID.
  EFI_STATUS installConfigurationTable(const EFI_GUID &guid, void *table);
  // GetNextMonotonicCount: 0 first, on every platform.
  uint64_t nextMonotonicCount() { return monotonicCount_++; }
  // The tables as the constructor fills them, with no configuration table
  // entries: an image may have written into any of them.
  void reset();

 private:
  EventQueue &events_;
  uint32_t revision_;
  EFI_SYSTEM_TABLE systemTable_{};
  EFI_BOOT_SERVICES bootServices_{};
  EFI_RUNTIME_SERVICES runtimeServices_{};
  std::vector<EFI_CONFIGURATION_TABLE> configTables_;
  // The system table points into this copy, rebuilt on every change.
  std::unique_ptr<EFI_CONFIGURATION_TABLE[]> configTableArray_;
  uint64_t monotonicCount_ = 0;
};

}  // namespace sim
