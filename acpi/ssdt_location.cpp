// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading one section of a named firmware file: first from the firmware
// volume the driver was loaded from, then from every other volume.
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "acpi.h"

EFI_HANDLE GetOwnVolumeHandle(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage =
      (EFI_LOADED_IMAGE_PROTOCOL *)HandleOrNull(ImageHandle, &gEfiLoadedImageProtocolGuid);
  if (LoadedImage == nullptr) {
    // No own volume is known: the search then looks at every volume.
    return nullptr;
  }
  return LoadedImage->DeviceHandle;
}

// ReadSection allocates the buffer when it is given a null pointer and a
// size of 0.
static EFI_STATUS ReadOneSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume, const EFI_GUID *FileName,
                                 EFI_SECTION_TYPE SectionType, UINTN Instance, VOID **Data, UINTN *Size) {
  UINT32 AuthenticationStatus = 0;
  *Data = nullptr;
  *Size = 0;
  return Volume->ReadSection(Volume, FileName, SectionType, Instance, Data, Size, &AuthenticationStatus);
}

EFI_STATUS ReadSectionFromVolume(EFI_HANDLE Volume, const EFI_GUID *FileName, EFI_SECTION_TYPE SectionType,
                                 UINTN Instance, VOID **Data, UINTN *Size) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Protocol =
      (EFI_FIRMWARE_VOLUME2_PROTOCOL *)HandleOrNull(Volume, &gEfiFirmwareVolume2ProtocolGuid);
  if (Protocol == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ReadOneSection(Protocol, FileName, SectionType, Instance, Data, Size);
  if (EFI_ERROR(Status) && SectionType == EFI_SECTION_TE) {
    // An image stored as PE32 serves a request for its TE form.
    Status = ReadOneSection(Protocol, FileName, EFI_SECTION_PE32, Instance, Data, Size);
  }
  return Status;
}

EFI_STATUS ReadSectionFromAnyVolume(const EFI_GUID *FileName, EFI_SECTION_TYPE SectionType, UINTN Instance, VOID **Data,
                                    UINTN *Size) {
  EFI_HANDLE Own = GetOwnVolumeHandle(gImageHandle);
  if (Own != nullptr && !EFI_ERROR(ReadSectionFromVolume(Own, FileName, SectionType, Instance, Data, Size))) {
    return EFI_SUCCESS;
  }

  UINTN Count = 0;
  EFI_HANDLE *Volumes = nullptr;
  EFI_STATUS Status = gBootServices->LocateHandleBuffer(ByProtocol, (EFI_GUID *)&gEfiFirmwareVolume2ProtocolGuid,
                                                        nullptr, &Count, &Volumes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_STATUS Result = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Volumes[Index] == Own) {
      continue;
    }
    Status = ReadSectionFromVolume(Volumes[Index], FileName, SectionType, Instance, Data, Size);
    if (!EFI_ERROR(Status)) {
      Result = Status;
      break;
    }
  }
  PoolFree(Volumes);
  return Result;
}
