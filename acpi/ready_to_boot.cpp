// SPDX-License-Identifier: BSD-2-Clause-Patent
// Ready-to-boot publication: the SSDT sections are read one instance after
// another, every table with the driver's OEM table ID is patched, and the
// last of them is installed and published through the ACPI support
// protocol or, on firmware without it, the ACPI table protocol. The
// handler then closes its own event, so it runs once.
#include "../core/build_config.h"
#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "acpi.h"

// C35C0A9B-1926-41B1-90D7-23996041F967
const EFI_GUID gSioSsdtFileGuid = {0xC35C0A9B, 0x1926, 0x41B1, {0x90, 0xD7, 0x23, 0x99, 0x60, 0x41, 0xF9, 0x67}};
// "SIOACPI" and a zero byte: a trailing space or any other eighth byte
// does not match.
const UINT8 gSioSsdtOemTableId[8] = {'S', 'I', 'O', 'A', 'C', 'P', 'I', 0};

EFI_EVENT gSioReadyToBootEvent = nullptr;

BOOLEAN SioIsSioTable(const VOID *Section, UINTN Size) {
  if (Section == nullptr || Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return FALSE;
  }
  const UINT8 *Bytes = (const UINT8 *)Section;
  UINT32 Length = LoadU32(Bytes + __builtin_offsetof(EFI_ACPI_DESCRIPTION_HEADER, Length));
  if (Length < sizeof(EFI_ACPI_DESCRIPTION_HEADER) || Length > Size) {
    return FALSE;
  }
  // The eight bytes of the ID are compared as one unit.
  static_assert(sizeof(gSioSsdtOemTableId) == sizeof(UINT64), "OEM table ID size");
  return LoadU64(Bytes + __builtin_offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId)) == LoadU64(gSioSsdtOemTableId);
}

static VOID EFIAPI SioEmptyNotify(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
}

EFI_STATUS CreateReadyToBootEvent(EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                  EFI_EVENT *Event) {
  if (gSystemTable->Hdr.Revision < EFI_2_00_SYSTEM_TABLE_REVISION) {
    return EFI_UNSUPPORTED;
  }
  return gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, NotifyTpl,
                                      NotifyFunction != nullptr ? NotifyFunction : SioEmptyNotify, NotifyContext,
                                      &gEfiEventGroupReadyToBootGuid, Event);
}

// Reads every raw section of the SSDT file and returns the last one that
// holds the driver's table, patched. Sections that are not published are
// freed here: other tables, incomplete ones, and matching tables that a
// later instance replaces.
static VOID *SioReadLastSioTable() {
  VOID *Last = nullptr;
  for (UINTN Instance = 0;; Instance++) {
    VOID *Section = nullptr;
    UINTN Size = 0;
    if (EFI_ERROR(ReadSectionFromAnyVolume(&gSioSsdtFileGuid, EFI_SECTION_RAW, Instance, &Section, &Size))) {
      break;
    }
    if (!SioIsSioTable(Section, Size)) {
      if (Section != nullptr) {
        PoolFree(Section);
      }
      continue;
    }
    if (PcdSioAcpiPatch) {
      SioPatchSsdt(Section);
    }
    if (Last != nullptr) {
      PoolFree(Last);
    }
    Last = Section;
  }
  return Last;
}

// A table installed through the ACPI table protocol: the protocol and the
// key it returned, kept so that an unload can remove the table again.
// Null when nothing was installed that way.
static EFI_ACPI_TABLE_PROTOCOL *gSioAcpiTableOwner = nullptr;
static UINTN gSioAcpiTableKey = 0;

// The support protocol is used whenever it is there; only without it does
// the table go to the ACPI table protocol, which copies the table, computes
// the copy's checksum and publishes it at once.
VOID EFIAPI SioReadyToBootHandler(EFI_EVENT Event, VOID *Context) {
  (void)Context;
  EFI_ACPI_SUPPORT_PROTOCOL *AcpiSupport = (EFI_ACPI_SUPPORT_PROTOCOL *)LocateOrNull(&gEfiAcpiSupportProtocolGuid);
  EFI_ACPI_TABLE_PROTOCOL *AcpiTable =
      AcpiSupport != nullptr ? nullptr : (EFI_ACPI_TABLE_PROTOCOL *)LocateOrNull(&gEfiAcpiTableProtocolGuid);
  if (AcpiSupport != nullptr || AcpiTable != nullptr) {
    VOID *Table = SioReadLastSioTable();
    if (Table != nullptr) {
      if (AcpiSupport != nullptr) {
        // Handle 0 adds the table as a new one; the protocol copies it and
        // computes its checksum.
        UINTN TableHandle = 0;
        AcpiSupport->SetAcpiTable(AcpiSupport, Table, TRUE, SIO_ACPI_TABLE_VERSIONS, &TableHandle);
        AcpiSupport->PublishTables(AcpiSupport, SIO_ACPI_TABLE_VERSIONS);
      } else if (!EFI_ERROR(AcpiTable->InstallAcpiTable(
                     AcpiTable, Table, ((EFI_ACPI_DESCRIPTION_HEADER *)Table)->Length, &gSioAcpiTableKey))) {
        gSioAcpiTableOwner = AcpiTable;
      }
      PoolFree(Table);
    }
  }
  CloseOwnEvent(Event, &gSioReadyToBootEvent);
}

VOID SioStopAcpiPublication() {
  CloseKeptEvent(&gSioReadyToBootEvent);
  if (gSioAcpiTableOwner != nullptr) {
    gSioAcpiTableOwner->UninstallAcpiTable(gSioAcpiTableOwner, gSioAcpiTableKey);
    gSioAcpiTableOwner = nullptr;
  }
}
