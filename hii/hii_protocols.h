// The firmware's HII protocols, found once by a library constructor; each
// pointer stays null when its protocol is absent.
#pragma once

#include "../platform/uefi/uefi_protocols.h"

extern VOID *gHiiString;
extern VOID *gHiiDatabase;
extern VOID *gHiiConfigRouting;
extern VOID *gHiiFont;
extern VOID *gHiiImage;

EFI_STATUS HiiProtocolsConstructor();
