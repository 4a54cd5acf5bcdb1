// Lookup of the five HII protocols, in the order the setup page relies on.
#include "hii_protocols.h"

#include "../platform/firmware_services.h"

// Fills five interface pointers from a table in one loop of LocateProtocol calls. The constructor
// reports success even when a lookup fails, so the pointer itself, not the status, tells whether a
// protocol was found.
VOID *gHiiString = nullptr;
VOID *gHiiDatabase = nullptr;
VOID *gHiiConfigRouting = nullptr;
VOID *gHiiFont = nullptr;
VOID *gHiiImage = nullptr;

struct HII_PROTOCOL_SLOT {
  const EFI_GUID *Guid;
  VOID **Pointer;
};

EFI_STATUS HiiProtocolsConstructor() {
  const HII_PROTOCOL_SLOT Slots[] = {
      {&gEfiHiiStringProtocolGuid, &gHiiString},
      {&gEfiHiiDatabaseProtocolGuid, &gHiiDatabase},
      {&gEfiHiiConfigRoutingProtocolGuid, &gHiiConfigRouting},
      {&gEfiHiiFontProtocolGuid, &gHiiFont},
      {&gEfiHiiImageProtocolGuid, &gHiiImage},
  };
  for (const HII_PROTOCOL_SLOT &Slot : Slots) {
    *Slot.Pointer = nullptr;
    // Cleared again on an error, so nothing a failed call left there passes for an interface.
    if (EFI_ERROR(gBootServices->LocateProtocol((EFI_GUID *)Slot.Guid, nullptr, Slot.Pointer))) {
      *Slot.Pointer = nullptr;
    }
  }
  return EFI_SUCCESS;
}
