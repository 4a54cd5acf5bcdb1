// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's registration and its configuration access: the browser
// and the firmware's configuration routing read the working copy of the
// setup variable as configuration text and write it back through it.
#include "../hii/config_string.h"
#include "../hii/hii_strings.h"
#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "setup_private.h"
#include "setup_resources.h"

SIO_SETUP_PRIVATE *SioSetupPrivate = nullptr;

// The element that tells a request for part of the variable from one for
// all of it.
static const CHAR16 kOffsetElement[] = u"OFFSET";

// What follows the header in a request for the whole variable: its offset
// and, in sixteen hexadecimal digits, its width (67 has no letter digits,
// so their case does not show). Aligned as text: the compiler would align
// an array of 16 bytes or more to 16 bytes and pad the image before it.
alignas(CHAR16) static const CHAR16 kWholeVariableStart[] = u"&OFFSET=0&WIDTH=";
constexpr UINTN kWidthDigits = 16;
constexpr UINTN kWholeVariableLength = sizeof(kWholeVariableStart) / sizeof(CHAR16) - 1 + kWidthDigits;

// Appends the elements after the header at Request's end; the width's
// digits go right after the copied text, whose length is known.
static VOID AppendWholeVariable(CHAR16 *Request) {
  CHAR16 *End = Request + WStrLength(Request);
  WStrCopy(End, kWholeVariableStart);
  CHAR16 *Width = End + sizeof(kWholeVariableStart) / sizeof(CHAR16) - 1;
  *ConfigWriteHexDigits(Width, SIO_SETUP_DATA_SIZE, kWidthDigits) = 0;
}

// The arrays registered as the setup page's package list, in their order.
// Kept as a constant: built on the stack it would be copied there from
// the same bytes on every call.
static const VOID *const kPackageArrays[] = {MarlowbeckDxeStrings, SioHiiResourceVfrBin, nullptr};

static SIO_SETUP_PRIVATE *PrivateOf(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return (SIO_SETUP_PRIVATE *)((UINT8 *)This - __builtin_offsetof(SIO_SETUP_PRIVATE, ConfigAccess));
}

static BOOLEAN ForThisVariable(const CHAR16 *ConfigString) {
  return ConfigHeaderMatches(ConfigString, &gSioSetupFormSetGuid, SIO_SETUP_VARIABLE_NAME);
}

// What was done before a failure stays done; the caller does not undo it.
EFI_STATUS SioSetupInitialize() {
  SIO_SETUP_PRIVATE *Private = (SIO_SETUP_PRIVATE *)PoolAllocateZero(sizeof(SIO_SETUP_PRIVATE));
  SioSetupPrivate = Private;
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Private->Signature = SIO_SETUP_PRIVATE_SIGNATURE;
  Private->ConfigAccess.ExtractConfig = SioSetupExtractConfig;
  Private->ConfigAccess.RouteConfig = SioSetupRouteConfig;
  Private->ConfigAccess.Callback = SioSetupCallback;
  EFI_STATUS Status = gBootServices->LocateProtocol((EFI_GUID *)&gEfiHiiConfigRoutingProtocolGuid, nullptr,
                                                    (VOID **)&Private->ConfigRouting);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBootServices->InstallMultipleProtocolInterfaces(&Private->DriverHandle, &gEfiDevicePathProtocolGuid,
                                                            &SioSetupDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                            &Private->ConfigAccess, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Private->HiiHandle = HiiPackageListRegister(&gSioSetupFormSetGuid, Private->DriverHandle, kPackageArrays);
  if (Private->HiiHandle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = SioSetupFindOrCreateVariable(Private);
  SioSetupAddComTypeQuestions();
  return Status;
}

// A request without an OFFSET element is answered for the whole variable,
// whatever else it holds. The request built here, its header and the
// elements in one buffer, is freed on every return.
EFI_STATUS EFIAPI SioSetupExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                        const CHAR16 **Progress, EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  if (Request != nullptr && !ForThisVariable(Request)) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *Used = Request;
  CHAR16 *Built = nullptr;
  if (Request == nullptr || WStrFind(Request, kOffsetElement) == nullptr) {
    Built = ConfigBuildHeaderWithRoom(&gSioSetupFormSetGuid, SIO_SETUP_VARIABLE_NAME, SioSetupPrivate->DriverHandle,
                                      kWholeVariableLength);
    if (Built == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    AppendWholeVariable(Built);
    Used = Built;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  EFI_STATUS Status =
      gBootServices->LocateProtocol((EFI_GUID *)&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&Routing);
  if (!EFI_ERROR(Status)) {
    Status = Routing->BlockToConfig(Routing, Used, (const UINT8 *)&PrivateOf(This)->VariableData, SIO_SETUP_DATA_SIZE,
                                    Results, Progress);
    if (Built != nullptr) {
      *Progress = Request == nullptr ? nullptr : Request + WStrLength(Request);
    }
  }
  if (Built != nullptr) {
    PoolFree(Built);
  }
  return Status;
}

// The whole working copy is stored, not only the bytes the configuration
// named; a failure to store it is returned, with the working copy and the
// stored variable as they were.
EFI_STATUS EFIAPI SioSetupRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                      const CHAR16 **Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (!ForThisVariable(Configuration)) {
    return EFI_NOT_FOUND;
  }
  *Progress = Configuration + WStrLength(Configuration);
  SIO_SETUP_PRIVATE *Private = PrivateOf(This);
  // The configuration goes into a copy, which becomes the working copy only
  // once it is stored: a refused write leaves both as they were.
  SIO_SETUP_DATA Updated = Private->VariableData;
  UINTN Size = SIO_SETUP_DATA_SIZE;
  EFI_STATUS Status =
      Private->ConfigRouting->ConfigToBlock(Private->ConfigRouting, Configuration, (UINT8 *)&Updated, &Size, Progress);
  if (!EFI_ERROR(Status)) {
    Status = SioSetupStoreVariable(&Updated);
  }
  if (!EFI_ERROR(Status)) {
    Private->VariableData = Updated;
  }
  return Status;
}

// No question needs handling of its own: the browser's changes reach the
// variable through RouteConfig.
EFI_STATUS EFIAPI SioSetupCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                   EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                   EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (void)This;
  (void)QuestionId;
  (void)Type;
  if (ActionRequest == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Value == nullptr && Action != EFI_BROWSER_ACTION_FORM_OPEN && Action != EFI_BROWSER_ACTION_FORM_CLOSE) {
    return EFI_INVALID_PARAMETER;
  }
  if (Action == EFI_BROWSER_ACTION_CHANGING || Action == EFI_BROWSER_ACTION_RETRIEVE) {
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS SioSetupUnload() {
  SIO_SETUP_PRIVATE *Private = SioSetupPrivate;
  if (Private == nullptr) {
    return EFI_SUCCESS;
  }
  if (Private->DriverHandle != nullptr) {
    EFI_STATUS Status = gBootServices->UninstallMultipleProtocolInterfaces(
        Private->DriverHandle, &gEfiDevicePathProtocolGuid, &SioSetupDevicePath, &gEfiHiiConfigAccessProtocolGuid,
        &Private->ConfigAccess, nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // A registered list was registered through the database, so the
  // database pointer is set whenever there is one to remove.
  if (Private->HiiHandle != nullptr) {
    gHiiDatabase->RemovePackageList(gHiiDatabase, Private->HiiHandle);
  }
  SioSetupPrivate = nullptr;
  PoolFree(Private);
  return EFI_SUCCESS;
}
