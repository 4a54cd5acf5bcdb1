// SPDX-License-Identifier: BSD-2-Clause-Patent
// The settings engine's walk over the routing protocol's results, one
// storage header at a time, and the validation of one storage's response.
#include "settings.h"

#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "config_blocks.h"
#include "config_string.h"
#include "hii_strings.h"
#include "ifr_validate.h"

namespace {

// Aligned as text: the compiler would align an array of 16 bytes or more
// to 16 bytes and pad the image before it.
alignas(CHAR16) const CHAR16 KeywordAltCfg[] = u"&ALTCFG=";
// Search keys: the start of the next header, the PATH of a response (the
// header's PATH keyword without its "&") and the separator of its elements.
const CHAR16 SearchNextHeader[] = u"&GUID";
const CHAR16 *const SearchPath = ConfigKeywordPath + 1;
const CHAR16 SearchSeparator[] = u"&";

// Two digits for each of the 16 bytes.
constexpr UINT64 GUID_DIGITS = 2 * sizeof(EFI_GUID);

// What the walk holds for one storage, released once at the end of its
// step; each step starts from a zeroed one.
struct STORAGE_STEP {
  EFI_GUID *Guid;
  CHAR16 *Name;
  EFI_DEVICE_PATH_PROTOCOL *Path;
  UINT8 *PackageList;
  UINTN PackageListLength;
  EFI_STRING Response;
};

VOID Release(VOID *Buffer) {
  if (Buffer != nullptr) {
    PoolFree(Buffer);
  }
}

VOID ReleaseStep(const STORAGE_STEP *Step) {
  Release(Step->Guid);
  Release(Step->Name);
  Release(Step->Path);
  Release(Step->PackageList);
  Release(Step->Response);
}

// Moves *Cursor to the first place where Keyword starts and past it.
EFI_STATUS SkipTo(const CHAR16 **Cursor, const CHAR16 *Keyword) {
  const CHAR16 *Found = WStrFind(*Cursor, Keyword);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Cursor = Found + WStrLength(Keyword);
  return EFI_SUCCESS;
}

// Decodes the header at *Cursor into Step and leaves *Cursor at the start
// of its PATH value. A GUID of fewer than 32 digits, or a PATH that is not
// a whole device path ended inside its decoded bytes, is refused like any
// other malformed header.
EFI_STATUS DecodeHeader(const CHAR16 **Cursor, STORAGE_STEP *Step) {
  const CHAR16 *Text = *Cursor;
  if (!ConfigStartsWith(Text, ConfigKeywordGuid)) {
    return EFI_INVALID_PARAMETER;
  }
  Text += WStrLength(ConfigKeywordGuid);
  if (ConfigFieldLength(Text) < GUID_DIGITS) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ConfigDecodeHeaderField(Text, CONFIG_FIELD_GUID, (VOID **)&Step->Guid);
  // The NAME and then the PATH, each found from where the field before it
  // starts. The keyword and the field are chosen in place: tables of their
  // pointers would cost the image their bytes and the walk's frame room.
  for (UINT8 Kind = CONFIG_FIELD_NAME; Kind <= CONFIG_FIELD_PATH && !EFI_ERROR(Status); Kind++) {
    BOOLEAN IsName = Kind == CONFIG_FIELD_NAME;
    Status = SkipTo(&Text, IsName ? ConfigKeywordName : ConfigKeywordPath);
    if (!EFI_ERROR(Status)) {
      Status = ConfigDecodeHeaderField(Text, Kind, IsName ? (VOID **)&Step->Name : (VOID **)&Step->Path);
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 PathSize = (ConfigFieldLength(Text) + 1) / 2;
  if (PathSize < sizeof(EFI_DEVICE_PATH_PROTOCOL) || !DevPathIsWellFormed(Step->Path, PathSize)) {
    return EFI_INVALID_PARAMETER;
  }
  *Cursor = Text;
  return EFI_SUCCESS;
}

// The HII handle whose package list was registered with DriverHandle, or
// null when there is none; EFI_NOT_FOUND when no HII handle exists.
EFI_STATUS FindHiiHandle(EFI_HANDLE DriverHandle, EFI_HII_HANDLE *HiiHandle) {
  EFI_HII_HANDLE *Handles = HiiHandleListAll();
  if (Handles == nullptr) {
    return EFI_NOT_FOUND;
  }
  *HiiHandle = nullptr;
  for (UINTN Index = 0; Handles[Index] != nullptr; Index++) {
    EFI_HANDLE Owner = nullptr;
    if (!EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, Handles[Index], &Owner)) && Owner == DriverHandle) {
      *HiiHandle = Handles[Index];
      break;
    }
  }
  PoolFree(Handles);
  return EFI_SUCCESS;
}

// A size query answered with no error and no list is a list that cannot be
// read.
EFI_STATUS ExportPackageList(EFI_HII_HANDLE HiiHandle, STORAGE_STEP *Step) {
  EFI_STATUS Status = HiiPackageListExport(HiiHandle, &Step->PackageList, &Step->PackageListLength);
  return Step->PackageList == nullptr && !EFI_ERROR(Status) ? EFI_INVALID_PARAMETER : Status;
}

// One storage: its header at *Cursor, its owner, its package list and the
// action on its response. A storage with nothing to act on is skipped with
// EFI_SUCCESS.
EFI_STATUS HandleStorage(const CHAR16 *Results, const CHAR16 **Cursor, const EFI_DEFAULT_ID *DefaultId, UINT8 Action,
                         STORAGE_STEP *Step) {
  EFI_STATUS Status = DecodeHeader(Cursor, Step);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // LocateDevicePath moves the pointer it is given past the part it
  // matched; the decoded path itself stays as allocated.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Step->Path;
  EFI_HANDLE DriverHandle = nullptr;
  Status = gBootServices->LocateDevicePath((EFI_GUID *)&gEfiDevicePathProtocolGuid, &Remaining, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_HANDLE HiiHandle = nullptr;
  Status = FindHiiHandle(DriverHandle, &HiiHandle);
  if (EFI_ERROR(Status) || HiiHandle == nullptr) {
    return Status;
  }
  Status = ExportPackageList(HiiHandle, Step);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_DEFAULT_ID *AltCfgId = Action == SETTINGS_ACTION_SET_DEFAULTS ? DefaultId : nullptr;
  if (EFI_ERROR(gHiiConfigRouting->GetAltConfig(gHiiConfigRouting, Results, Step->Guid, Step->Name, Step->Path,
                                                AltCfgId, &Step->Response))) {
    // Nothing was handed over: the storage has nothing to set or check.
    Step->Response = nullptr;
    return EFI_SUCCESS;
  }
  if (Step->Response == nullptr || !ConfigHasElements(Step->Response)) {
    return EFI_SUCCESS;
  }
  if (Action == SETTINGS_ACTION_SET_DEFAULTS) {
    const CHAR16 *Progress = nullptr;
    return gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Step->Response, &Progress);
  }
  return SettingsValidateResponse(Step->Response, Step->PackageList, Step->PackageListLength, Step->Guid, Step->Name,
                                  HiiHandle);
}

// Whether the "&" at Text is followed by the HeaderLength characters at
// HeaderStart and "&ALTCFG=": an alternative-value section of that header.
BOOLEAN StartsAltCfgOf(const CHAR16 *Text, const CHAR16 *HeaderStart, UINT64 HeaderLength) {
  return WStrCompareN(Text + 1, HeaderStart, HeaderLength) == 0 &&
         ConfigStartsWith(Text + 1 + HeaderLength, KeywordAltCfg);
}

// Moves *Cursor from the PATH value of the header at HeaderStart past the
// alternative-value sections of that header to the next header; null when
// there is none.
VOID NextHeader(const CHAR16 *HeaderStart, const CHAR16 **Cursor) {
  const CHAR16 *Text = WStrFind(*Cursor, SearchSeparator);
  *Cursor = nullptr;
  if (Text == nullptr) {
    return;
  }
  // The header runs from its "GUID=" up to that "&". A section starts at
  // an "&": each one found is passed over and the search goes on from its
  // end.
  UINT64 HeaderLength = (UINT64)(Text - HeaderStart);
  UINT64 AltCfgLength = 1 + HeaderLength + WStrLength(KeywordAltCfg);
  for (const CHAR16 *Scan = Text; (Scan = WStrFind(Scan, SearchSeparator)) != nullptr;) {
    if (StartsAltCfgOf(Scan, HeaderStart, HeaderLength)) {
      Scan += AltCfgLength;
      Text = Scan;
    } else {
      Scan++;
    }
  }
  if (*Text == 0) {
    return;
  }
  const CHAR16 *Next = WStrFind(Text, SearchNextHeader);
  if (Next != nullptr) {
    *Cursor = Next + 1;
  }
}

}  // namespace

BOOLEAN SettingsSetToDefaults(const CHAR16 *Request, EFI_DEFAULT_ID DefaultId) {
  return SettingsApplyAction(Request, DefaultId, SETTINGS_ACTION_SET_DEFAULTS);
}

BOOLEAN SettingsValidate(const CHAR16 *Request) { return SettingsApplyAction(Request, 0, SETTINGS_ACTION_VALIDATE); }

BOOLEAN SettingsApplyAction(const CHAR16 *Request, EFI_DEFAULT_ID DefaultId, UINT8 Action) {
  if (Action != SETTINGS_ACTION_SET_DEFAULTS && Action != SETTINGS_ACTION_VALIDATE) {
    return FALSE;
  }
  if (gHiiConfigRouting == nullptr || gHiiDatabase == nullptr) {
    return FALSE;
  }
  EFI_STRING Results = nullptr;
  EFI_STATUS Status;
  if (Request != nullptr) {
    const CHAR16 *Progress = nullptr;
    Status = gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Request, &Progress, &Results);
  } else {
    Status = gHiiConfigRouting->ExportConfig(gHiiConfigRouting, &Results);
  }
  if (EFI_ERROR(Status)) {
    return FALSE;
  }

  Status = EFI_SUCCESS;
  for (const CHAR16 *Cursor = Results; Cursor != nullptr;) {
    const CHAR16 *HeaderStart = Cursor;
    STORAGE_STEP Step = {};
    Status = HandleStorage(Results, &Cursor, &DefaultId, Action, &Step);
    ReleaseStep(&Step);
    if (EFI_ERROR(Status)) {
      break;
    }
    NextHeader(HeaderStart, &Cursor);
  }
  Release(Results);
  return !EFI_ERROR(Status);
}

BOOLEAN ConfigHasElements(const CHAR16 *Response) {
  const CHAR16 *Path = WStrFind(Response, SearchPath);
  return Path != nullptr && WStrFind(Path, SearchSeparator) != nullptr;
}

EFI_STATUS SettingsValidateResponse(const CHAR16 *Response, const UINT8 *PackageList, UINT64 PackageListLength,
                                    const EFI_GUID *VarGuid, const CHAR16 *VarName, EFI_HII_HANDLE HiiHandle) {
  CONFIG_BLOCK *BlockList = nullptr;
  UINT8 *Image = nullptr;
  BOOLEAN NameValue = FALSE;
  if (WStrFind(Response, ConfigKeywordOffset) != nullptr) {
    EFI_STATUS Status = ConfigParseBlocks(Response, &BlockList, &Image);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    const CHAR16 *Path = WStrFind(Response, SearchPath);
    if (Path == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (WStrFind(Path, SearchSeparator) == nullptr) {
      return EFI_SUCCESS;
    }
    NameValue = TRUE;
  }
  // The walk reads the image and the blocks; they are released after it.
  EFI_STATUS Status = IfrValidateQuestions(PackageList, PackageListLength, VarGuid, VarName, Image, BlockList, Response,
                                           HiiHandle, NameValue);
  if (Image != nullptr) {
    PoolFree(Image);
  }
  ConfigFreeBlocks(BlockList);
  return Status;
}
