// SPDX-License-Identifier: BSD-2-Clause-Patent
// Variable access set-up: inside SMM it finds the SMM variable protocol;
// outside SMM it keeps the runtime-services pointer and watches for the end
// of boot services.
#include "firmware_services.h"
#include "platform_support.h"

static EFI_RUNTIME_SERVICES *mVariableRuntimeServices = nullptr;
static EFI_EVENT mExitBootServicesEvent = nullptr;
static BOOLEAN mBootServicesEnded = FALSE;
static EFI_SMM_SYSTEM_TABLE2 *mSmst = nullptr;
static VOID *mSmmVariable = nullptr;
static VOID *mSmmVariableRegistration = nullptr;

static EFI_STATUS EFIAPI OnSmmVariableArrival(const EFI_GUID *Protocol, VOID *Interface, EFI_HANDLE Handle) {
  (void)Protocol;
  (void)Interface;
  (void)Handle;
  return mSmst->SmmLocateProtocol((EFI_GUID *)&gEfiSmmVariableProtocolGuid, nullptr, &mSmmVariable);
}

static VOID EFIAPI OnExitBootServices(EFI_EVENT Event, VOID *Context) {
  (void)Context;
  mBootServicesEnded = TRUE;
  CloseOwnEvent(Event, &mExitBootServicesEvent);
}

EFI_STATUS VariableAccessConstructor() {
  if (CodeRunsInSmm()) {
    mSmst = LocateSmst();
    if (mSmst == nullptr) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(mSmst->SmmLocateProtocol((EFI_GUID *)&gEfiSmmVariableProtocolGuid, nullptr, &mSmmVariable))) {
      mSmst->SmmRegisterProtocolNotify(&gEfiSmmVariableProtocolGuid, OnSmmVariableArrival, &mSmmVariableRegistration);
    }
    return EFI_SUCCESS;
  }
  mVariableRuntimeServices = gRuntimeServices;
  RuntimeRegister(&mVariableRuntimeServices);
  gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnExitBootServices, nullptr,
                               &gEfiEventGroupExitBootServicesGuid, &mExitBootServicesEvent);
  return EFI_SUCCESS;
}

EFI_STATUS VariableAccessDestructor() {
  CloseKeptEvent(&mExitBootServicesEvent);
  if (mVariableRuntimeServices != nullptr) {
    RuntimeUnregister(&mVariableRuntimeServices);
  }
  // The SMM notification's function lives in this image: withdraw it.
  WithdrawSmmNotify(mSmst, &gEfiSmmVariableProtocolGuid, &mSmmVariableRegistration);
  return EFI_SUCCESS;
}
