// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration-table lookup and protocol-arrival notification.
#include "base_lib.h"
#include "firmware_services.h"
#include "platform_support.h"

// Finds what the firmware has published: a configuration table by scanning the system table once,
// first match winning, or a protocol by an event that fires on later installs. A missing table
// leaves the caller's pointer null.
EFI_STATUS FindConfigurationTable(const EFI_GUID *Guid, VOID **Table) {
  *Table = nullptr;
  for (UINTN Index = 0; Index < gSystemTable->NumberOfTableEntries; Index++) {
    if (GuidEqual(Guid, &gSystemTable->ConfigurationTable[Index].VendorGuid)) {
      *Table = gSystemTable->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_EVENT NotifyOnProtocol(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                           VOID *NotifyContext, VOID **Registration) {
  EFI_EVENT Event = nullptr;
  if (EFI_ERROR(gBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction, NotifyContext, &Event))) {
    return nullptr;
  }
  // Registered before the signal, so an install between the two steps is not missed. The signal
  // comes even when no instance exists, so the notify function has to look the protocol up itself.
  gBootServices->RegisterProtocolNotify((EFI_GUID *)ProtocolGuid, Event, Registration);
  // Run once now for an instance that is already installed.
  gBootServices->SignalEvent(Event);
  return Event;
}
