// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "system_tables.h"

#include <algorithm>

#include "firmware_tables.h"
#include "sim/formats/guid_util.h"

namespace sim {

// Builds the system table and the service tables behind it, and publishes the configuration table.
// Entries are edited in a vector and copied to a new array on each change, so an image must read
// the pointer from the system table again afterwards.
SystemTables::SystemTables(uint32_t revision, EventQueue &events) : events_(events), revision_(revision) { reset(); }

void SystemTables::reset() {
  // Also clears the pointer to the configuration array, which is freed below, and the entry count.
  systemTable_ = {};
  bootServices_ = {};
  runtimeServices_ = {};
  configTables_.clear();
  configTableArray_.reset();
  monotonicCount_ = 0;
  fillBootServices(&bootServices_);
  fillRuntimeServices(&runtimeServices_);
  systemTable_.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  systemTable_.Hdr.Revision = revision_;
  systemTable_.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  systemTable_.FirmwareVendor = const_cast<CHAR16 *>(u"Marlowbeck emulated platform");
  systemTable_.FirmwareRevision = 0x00010000;
  systemTable_.BootServices = &bootServices_;
  systemTable_.RuntimeServices = &runtimeServices_;
}

EFI_STATUS SystemTables::installConfigurationTable(const EFI_GUID &guid, void *table) {
  auto it = std::find_if(configTables_.begin(), configTables_.end(),
                         [&](const EFI_CONFIGURATION_TABLE &entry) { return sameGuid(entry.VendorGuid, guid); });
  if (table == nullptr) {
    if (it == configTables_.end()) {
      return EFI_NOT_FOUND;
    }
    configTables_.erase(it);
  } else if (it != configTables_.end()) {
    it->VendorTable = table;
  } else {
    configTables_.push_back({guid, table});
  }
  // The extra element is zeroed and not counted: two entries give three elements. It also keeps
  // the array from having no elements after the last removal.
  configTableArray_ = std::make_unique<EFI_CONFIGURATION_TABLE[]>(configTables_.size() + 1);
  std::copy(configTables_.begin(), configTables_.end(), configTableArray_.get());
  systemTable_.ConfigurationTable = configTableArray_.get();
  systemTable_.NumberOfTableEntries = configTables_.size();
  // Signalled last, on removal too, when the system table already shows the change.
  events_.signalGroup(guid);
  return EFI_SUCCESS;
}

}  // namespace sim
