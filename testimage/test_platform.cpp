// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test image's tapped service tables (test_platform.h).
#include "test_platform.h"

#include "../platform/uefi/uefi_hii.h"
#include "../platform/uefi/uefi_protocols.h"
#include "setup_identity.h"
#include "test_board_table.h"

// Hands the driver copies of the firmware's system, boot and runtime tables with a few entries
// replaced by taps; the firmware's own tables stay as they are. TestPlatformTapTables has to run
// first, because the taps forward through the firmware pointers it saves. The taps supply the
// board table and count in gTestPlatformTrace the calls to the driver's configuration access and
// the writes of the setup variable. The state is file-wide and holds one configuration access at a
// time.
TEST_PLATFORM_TRACE gTestPlatformTrace;

// 11B34006-D85B-4D0A-A290-D5A571310EF7, the platform's token-number PCD
// protocol.
static const EFI_GUID kPcdProtocolGuid = {0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
// 330D4706-F2A0-4E4F-A369-B66FA8D54385, EFI_HII_CONFIG_ACCESS_PROTOCOL.
static const EFI_GUID kConfigAccessGuid = {
    0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};

// Static because the driver works through these copies after TestPlatformTapTables has returned.
static EFI_SYSTEM_TABLE mSystemTable;
static EFI_BOOT_SERVICES mBootServices;
static EFI_RUNTIME_SERVICES mRuntimeServices;
static EFI_BOOT_SERVICES *mFirmwareBoot;
static EFI_RUNTIME_SERVICES *mFirmwareRuntime;

// ---- PCD -------------------------------------------------------------------------------
static PCD_PROTOCOL mPcd;
// Stays null until a lookup finds the firmware's PCD protocol; meanwhile tokens other than the
// board table's read as null with size 0.
static PCD_PROTOCOL *mFirmwarePcd;

static VOID *EFIAPI TapGetPtr(UINTN Token) {
  if (Token == TEST_BOARD_TABLE_TOKEN) {
    return (VOID *)kTestBoardTable;
  }
  return mFirmwarePcd == nullptr ? nullptr : mFirmwarePcd->GetPtr(Token);
}

static UINTN EFIAPI TapGetSize(UINTN Token) {
  if (Token == TEST_BOARD_TABLE_TOKEN) {
    return sizeof(kTestBoardTable);
  }
  return mFirmwarePcd == nullptr ? 0 : mFirmwarePcd->GetSize(Token);
}

static EFI_STATUS EFIAPI TapLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr || !TestGuidEqual(Protocol, &kPcdProtocolGuid)) {
    return mFirmwareBoot->LocateProtocol(Protocol, Registration, Interface);
  }
  VOID *Firmware = nullptr;
  // A failed lookup is not passed on: the caller still gets mPcd with the two taps set, so the
  // board table can be read on firmware without this protocol.
  if (!EFI_ERROR(mFirmwareBoot->LocateProtocol(Protocol, Registration, &Firmware)) && Firmware != nullptr) {
    mFirmwarePcd = (PCD_PROTOCOL *)Firmware;
    // The whole copy comes before the taps are set, or it would overwrite them. A repeated lookup
    // starts again from the firmware's instance, so a tap never forwards to itself.
    mPcd = *mFirmwarePcd;
  }
  mPcd.GetPtr = TapGetPtr;
  mPcd.GetSize = TapGetSize;
  *Interface = &mPcd;
  return EFI_SUCCESS;
}

// ---- Configuration access ----------------------------------------------------------
static EFI_HII_CONFIG_ACCESS_PROTOCOL *mDriverAccess;

static EFI_STATUS EFIAPI TapExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                          const CHAR16 **Progress, EFI_STRING *Results) {
  (void)This;
  // The caller holds mAccessTap, so the driver's own interface is passed as This; a driver that
  // works out its context from that address would otherwise land in the tap's storage.
  EFI_STATUS Status = mDriverAccess->ExtractConfig(mDriverAccess, Request, Progress, Results);
  gTestPlatformTrace.ExtractCalls++;
  gTestPlatformTrace.ExtractErrors += EFI_ERROR(Status) ? 1 : 0;
  return Status;
}

static EFI_STATUS EFIAPI TapRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                        const CHAR16 **Progress) {
  (void)This;
  EFI_STATUS Status = mDriverAccess->RouteConfig(mDriverAccess, Configuration, Progress);
  gTestPlatformTrace.RouteCalls++;
  gTestPlatformTrace.RouteErrors += EFI_ERROR(Status) ? 1 : 0;
  return Status;
}

static EFI_STATUS EFIAPI TapCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                     EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                     EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (void)This;
  return mDriverAccess->Callback(mDriverAccess, Action, QuestionId, Type, Value, ActionRequest);
}

static EFI_HII_CONFIG_ACCESS_PROTOCOL mAccessTap = {TapExtractConfig, TapRouteConfig, TapCallback};

// The (GUID, interface) pairs of a multiple-interface call, the driver's
// configuration access replaced by the tap, then null up to the end.
constexpr UINTN TAP_MAX_PAIRS = 8;

struct TAP_PAIRS {
  VOID *Items[2 * TAP_MAX_PAIRS];
  BOOLEAN TooMany;
};

// When installing, the driver's interface is noted in mDriverAccess first, so the comparison after
// it holds and the tap goes in. When uninstalling, the tap replaces only that same pointer: the
// firmware has the tap on record and would not find the driver's interface.
static VOID CollectPairs(__builtin_va_list Args, BOOLEAN Installing, TAP_PAIRS *Pairs) {
  *Pairs = {};
  for (UINTN Pair = 0;; Pair++) {
    VOID *Guid = __builtin_va_arg(Args, VOID *);
    if (Guid == nullptr) {
      return;
    }
    // The check follows the one for null, so eight pairs and their terminator pass and only a
    // ninth GUID sets TooMany.
    if (Pair == TAP_MAX_PAIRS) {
      Pairs->TooMany = TRUE;
      return;
    }
    VOID *Interface = __builtin_va_arg(Args, VOID *);
    if (TestGuidEqual((const EFI_GUID *)Guid, &kConfigAccessGuid)) {
      if (Installing) {
        mDriverAccess = (EFI_HII_CONFIG_ACCESS_PROTOCOL *)Interface;
      }
      if (Interface == mDriverAccess) {
        Interface = &mAccessTap;
      }
    }
    Pairs->Items[2 * Pair] = Guid;
    Pairs->Items[2 * Pair + 1] = Interface;
  }
}

// A va_list cannot be passed on to a variadic function, so all 16 slots are written out. Unused
// ones are null from CollectPairs: with two pairs the firmware stops at Items[4], with eight at
// the closing nullptr.
#define TAP_PAIR_ARGUMENTS(P)                                                                                 \
  P.Items[0], P.Items[1], P.Items[2], P.Items[3], P.Items[4], P.Items[5], P.Items[6], P.Items[7], P.Items[8], \
      P.Items[9], P.Items[10], P.Items[11], P.Items[12], P.Items[13], P.Items[14], P.Items[15], nullptr

static EFI_STATUS EFIAPI TapInstallMultiple(EFI_HANDLE *Handle, ...) {
  __builtin_va_list Args;
  __builtin_va_start(Args, Handle);
  TAP_PAIRS Pairs;
  CollectPairs(Args, TRUE, &Pairs);
  __builtin_va_end(Args);
  if (Pairs.TooMany) {
    // The firmware has not been called yet, so none of the pairs is installed.
    return EFI_INVALID_PARAMETER;
  }
  return mFirmwareBoot->InstallMultipleProtocolInterfaces(Handle, TAP_PAIR_ARGUMENTS(Pairs));
}

static EFI_STATUS EFIAPI TapUninstallMultiple(EFI_HANDLE Handle, ...) {
  __builtin_va_list Args;
  __builtin_va_start(Args, Handle);
  TAP_PAIRS Pairs;
  CollectPairs(Args, FALSE, &Pairs);
  __builtin_va_end(Args);
  if (Pairs.TooMany) {
    return EFI_INVALID_PARAMETER;
  }
  return mFirmwareBoot->UninstallMultipleProtocolInterfaces(Handle, TAP_PAIR_ARGUMENTS(Pairs));
}

// ---- Variables ---------------------------------------------------------------------------
static EFI_STATUS EFIAPI TapSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  // The firmware writes first, so the trace can keep the same status the driver receives. Refused
  // writes count as well, which tells a write that failed from one that was never tried.
  EFI_STATUS Status = mFirmwareRuntime->SetVariable(Name, Guid, Attributes, Size, Data);
  if (Guid != nullptr && TestGuidEqual(Guid, &TEST_SETUP_FORM_SET_GUID) &&
      TestTextEqual(Name, TEST_SETUP_VARIABLE_NAME)) {
    gTestPlatformTrace.SetupVariableWrites++;
    gTestPlatformTrace.LastSetupVariableStatus = Status;
  }
  return Status;
}

EFI_SYSTEM_TABLE *TestPlatformTapTables(EFI_SYSTEM_TABLE *SystemTable) {
  mFirmwareBoot = SystemTable->BootServices;
  mFirmwareRuntime = SystemTable->RuntimeServices;
  // Each table is copied whole before its entries are replaced, so services without a tap still go
  // straight to the firmware. Only calls made through the returned table are tapped.
  mBootServices = *mFirmwareBoot;
  mBootServices.LocateProtocol = TapLocateProtocol;
  mBootServices.InstallMultipleProtocolInterfaces = TapInstallMultiple;
  mBootServices.UninstallMultipleProtocolInterfaces = TapUninstallMultiple;
  mRuntimeServices = *mFirmwareRuntime;
  mRuntimeServices.SetVariable = TapSetVariable;
  mSystemTable = *SystemTable;
  mSystemTable.BootServices = &mBootServices;
  mSystemTable.RuntimeServices = &mRuntimeServices;
  return &mSystemTable;
}
