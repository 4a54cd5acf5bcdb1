// SPDX-License-Identifier: BSD-2-Clause-Patent
// MarlowbeckHiiDump.efi: a UEFI application, run from the shell after the
// setup test image, that shows what the firmware holds of the setup page.
// It finds the package list whose GUID is the setup form set's in the
// firmware's HII database and prints it as exported; asks the firmware's
// configuration routing for the setup variable's configuration (ExtractConfig
// with the variable's header) and takes the standard defaults (default
// store 0) out of the answer with GetAltConfig. Output, one item per line:
//   MARLOWBECK-DUMP lists=<lists in the database>, then matched=<lists of the form set>
//   @L <offset>:<hex>           the exported package list
//   MARLOWBECK-DUMP path=<size of the setup handle's device path, or a status>
//   @H <text>, @H END           the header asked for: GUID, NAME and that PATH
//   MARLOWBECK-DUMP extract=<status>
//   @X <text>, @X END           the ExtractConfig result
//   MARLOWBECK-DUMP altcfg=<status>
//   @D <text>, @D END           the GetAltConfig result
//   MARLOWBECK-DUMP done
#include "../platform/uefi/uefi_hii.h"
#include "../platform/uefi/uefi_system_table.h"
#include "setup_identity.h"
#include "test_console.h"
#include "test_device_path.h"

// EF9FC172-A1B2-4693-B327-6D32FC416042
static const EFI_GUID kHiiDatabaseGuid = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
// 587E72D7-CC50-4F79-8209-CA291FC1A10F
static const EFI_GUID kConfigRoutingGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};

static EFI_SYSTEM_TABLE *mSystem;
static EFI_BOOT_SERVICES *mBoot;

static VOID PrintStatus(const char *What, UINT64 Value) { PrintValue(mSystem, "MARLOWBECK-DUMP ", What, Value); }

static VOID *Allocate(UINTN Size) {
  VOID *Buffer = nullptr;
  return EFI_ERROR(mBoot->AllocatePool(EfiBootServicesData, Size, &Buffer)) ? nullptr : Buffer;
}

// The exported package list of the form set, or null. *Lists and *Matched
// count the database's lists and those with the form set's GUID.
static EFI_HII_PACKAGE_LIST_HEADER *ExportFormSetList(EFI_HII_DATABASE_PROTOCOL *Database, EFI_HII_HANDLE *Found,
                                                      UINTN *Lists, UINTN *Matched) {
  *Lists = 0;
  *Matched = 0;
  UINTN Size = 0;
  if (Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  EFI_HII_HANDLE *Handles = (EFI_HII_HANDLE *)Allocate(Size);
  if (Handles == nullptr ||
      EFI_ERROR(Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Handles))) {
    return nullptr;
  }
  *Lists = Size / sizeof(EFI_HII_HANDLE);
  EFI_HII_PACKAGE_LIST_HEADER *Result = nullptr;
  for (UINTN Index = 0; Index < *Lists; Index++) {
    UINTN ListSize = 0;
    if (Database->ExportPackageLists(Database, Handles[Index], &ListSize, nullptr) != EFI_BUFFER_TOO_SMALL) {
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER *List = (EFI_HII_PACKAGE_LIST_HEADER *)Allocate(ListSize);
    if (List == nullptr || EFI_ERROR(Database->ExportPackageLists(Database, Handles[Index], &ListSize, List))) {
      continue;
    }
    if (TestGuidEqual(&List->PackageListGuid, &TEST_SETUP_FORM_SET_GUID)) {
      (*Matched)++;
      if (Result == nullptr) {
        Result = List;
        *Found = Handles[Index];
        continue;
      }
    }
    mBoot->FreePool(List);
  }
  mBoot->FreePool(Handles);
  return Result;
}

static CHAR16 *PutHex(CHAR16 *Cursor, UINT64 Value, UINTN Digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (UINTN Digit = Digits; Digit > 0; Digit--) {
    *Cursor++ = (CHAR16)kDigits[(Value >> (4 * (Digit - 1))) & 0xF];
  }
  return Cursor;
}

static CHAR16 *PutText(CHAR16 *Cursor, const char *Text) {
  for (; *Text != 0; Text++) {
    *Cursor++ = (CHAR16)*Text;
  }
  return Cursor;
}

// "GUID=<the GUID's bytes>&NAME=<each character as four digits>&PATH=<the
// path's bytes>", hexadecimal in lower case.
static CHAR16 *BuildHeader(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize) {
  UINTN NameLength = sizeof(TEST_SETUP_VARIABLE_NAME) / sizeof(CHAR16) - 1;
  UINTN Characters = 5 + 2 * sizeof(EFI_GUID) + 6 + 4 * NameLength + 6 + 2 * PathSize + 1;
  CHAR16 *Header = (CHAR16 *)Allocate(Characters * sizeof(CHAR16));
  if (Header == nullptr) {
    return nullptr;
  }
  CHAR16 *Cursor = PutText(Header, "GUID=");
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    Cursor = PutHex(Cursor, ((const UINT8 *)&TEST_SETUP_FORM_SET_GUID)[Index], 2);
  }
  Cursor = PutText(Cursor, "&NAME=");
  for (UINTN Index = 0; Index < NameLength; Index++) {
    Cursor = PutHex(Cursor, TEST_SETUP_VARIABLE_NAME[Index], 4);
  }
  Cursor = PutText(Cursor, "&PATH=");
  for (UINTN Index = 0; Index < PathSize; Index++) {
    Cursor = PutHex(Cursor, ((const UINT8 *)Path)[Index], 2);
  }
  *Cursor = 0;
  return Header;
}

static EFI_STATUS Dump() {
  VOID *Interface = nullptr;
  EFI_STATUS Status = mBoot->LocateProtocol((EFI_GUID *)&kHiiDatabaseGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    PrintStatus("database", Status);
    return Status;
  }
  EFI_HII_DATABASE_PROTOCOL *Database = (EFI_HII_DATABASE_PROTOCOL *)Interface;
  EFI_HII_HANDLE HiiHandle = nullptr;
  UINTN Lists = 0, Matched = 0;
  EFI_HII_PACKAGE_LIST_HEADER *List = ExportFormSetList(Database, &HiiHandle, &Lists, &Matched);
  PrintStatus("lists", Lists);
  PrintStatus("matched", Matched);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  PrintHexBlock(mSystem, "@L", (const UINT8 *)List, List->PackageLength);
  mBoot->FreePool(List);

  // The header's PATH is the device path of the handle that registered the
  // list, the one that carries the configuration access.
  EFI_HANDLE DriverHandle = nullptr;
  Status = Database->GetPackageListHandle(Database, HiiHandle, &DriverHandle);
  VOID *Path = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = mBoot->HandleProtocol(DriverHandle, (EFI_GUID *)&TEST_DEVICE_PATH_GUID, &Path);
  }
  UINTN PathSize = EFI_ERROR(Status) ? 0 : TestDevicePathSize((const UINT8 *)Path);
  PrintStatus("path", EFI_ERROR(Status) ? Status : PathSize);
  if (PathSize == 0) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Header = BuildHeader((const EFI_DEVICE_PATH_PROTOCOL *)Path, PathSize);
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  PrintTextBlock(mSystem, "@H", Header);

  Status = mBoot->LocateProtocol((EFI_GUID *)&kConfigRoutingGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    PrintStatus("routing", Status);
    return Status;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = (EFI_HII_CONFIG_ROUTING_PROTOCOL *)Interface;
  const CHAR16 *Progress = nullptr;
  EFI_STRING Results = nullptr;
  Status = Routing->ExtractConfig(Routing, Header, &Progress, &Results);
  PrintStatus("extract", Status);
  if (EFI_ERROR(Status) || Results == nullptr) {
    PrintStatus("progress", Progress == nullptr ? ~0ull : (UINT64)(Progress - Header));
    return Status;
  }
  PrintTextBlock(mSystem, "@X", Results);

  const UINT16 StandardDefaults = 0;
  EFI_STRING Defaults = nullptr;
  Status = Routing->GetAltConfig(Routing, Results, &TEST_SETUP_FORM_SET_GUID, TEST_SETUP_VARIABLE_NAME,
                                 (const EFI_DEVICE_PATH_PROTOCOL *)Path, &StandardDefaults, &Defaults);
  PrintStatus("altcfg", Status);
  if (!EFI_ERROR(Status) && Defaults != nullptr) {
    PrintTextBlock(mSystem, "@D", Defaults);
    mBoot->FreePool(Defaults);
  }
  mBoot->FreePool(Results);
  mBoot->FreePool(Header);
  return Status;
}

extern "C" EFI_STATUS EFIAPI HiiDumpEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  mSystem = SystemTable;
  mBoot = SystemTable->BootServices;
  EFI_STATUS Status = Dump();
  PrintStatus("done", Status);
  return Status;
}
