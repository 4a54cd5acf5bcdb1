// SPDX-License-Identifier: BSD-2-Clause-Patent
// Registration of pointer variables with the runtime-registration protocol,
// for runtime images only; a boot-service image registers nothing, and
// every registration and withdrawal below leaves that test to
// RuntimeRegister and RuntimeUnregister.
#include "firmware_services.h"
#include "platform_support.h"

// The constructor records whether the image is runtime code, then looks for the protocol; if it is
// absent, an arrival event is set up whose callback repeats the lookup. Once the protocol is
// found, the address of the pointer holding it is itself registered. The destructor closes an
// event still pending or else withdraws that registration.
static RUNTIME_REGISTRATION_PROTOCOL *mRuntimeRegistration = nullptr;
static BOOLEAN mIsRuntimeImage = FALSE;
static EFI_EVENT mRegistrationArrivalEvent = nullptr;
static VOID *mRegistrationKey = nullptr;

EFI_STATUS RuntimeRegister(VOID *Address) {
  if (mRuntimeRegistration == nullptr || !mIsRuntimeImage) {
    return EFI_ABORTED;
  }
  return mRuntimeRegistration->Register(Address);
}

EFI_STATUS RuntimeUnregister(VOID *Address) {
  if (mRuntimeRegistration == nullptr || !mIsRuntimeImage) {
    return EFI_ABORTED;
  }
  return mRuntimeRegistration->Unregister(Address);
}

static EFI_STATUS LocateRuntimeRegistration() {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBootServices->LocateProtocol((EFI_GUID *)&gRuntimeRegistrationProtocolGuid, nullptr, &Interface);
  // Null after a failed lookup keeps the guards in RuntimeRegister and RuntimeUnregister from
  // calling through a missing interface.
  mRuntimeRegistration = EFI_ERROR(Status) ? nullptr : (RUNTIME_REGISTRATION_PROTOCOL *)Interface;
  return Status;
}

static VOID EFIAPI OnRuntimeRegistrationArrival(EFI_EVENT Event, VOID *Context) {
  (void)Context;
  // A failed lookup leaves the event open, so a later signal can try again.
  if (EFI_ERROR(LocateRuntimeRegistration())) {
    return;
  }
  RuntimeRegister(&mRuntimeRegistration);
  CloseOwnEvent(Event, &mRegistrationArrivalEvent);
}

EFI_STATUS RuntimeRegistrationConstructor(EFI_HANDLE ImageHandle) {
  // Inside SMM the image flag stays FALSE, so later RuntimeRegister calls return EFI_ABORTED.
  if (CodeRunsInSmm()) {
    return EFI_SUCCESS;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage =
      (EFI_LOADED_IMAGE_PROTOCOL *)HandleOrNull(ImageHandle, &gEfiLoadedImageProtocolGuid);
  // This must be set before the lookup below succeeds, because RuntimeRegister tests it.
  mIsRuntimeImage = LoadedImage != nullptr && LoadedImage->ImageCodeType == EfiRuntimeServicesCode;
  if (!EFI_ERROR(LocateRuntimeRegistration())) {
    RuntimeRegister(&mRuntimeRegistration);
    return EFI_SUCCESS;
  }
  mRegistrationArrivalEvent = NotifyOnProtocol(&gRuntimeRegistrationProtocolGuid, TPL_CALLBACK,
                                               OnRuntimeRegistrationArrival, nullptr, &mRegistrationKey);
  return EFI_SUCCESS;
}

EFI_STATUS RuntimeRegistrationDestructor() {
  // An arrival still awaited registered nothing to withdraw.
  if (!CloseKeptEvent(&mRegistrationArrivalEvent)) {
    RuntimeUnregister(&mRuntimeRegistration);
  }
  return EFI_SUCCESS;
}
