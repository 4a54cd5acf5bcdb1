// SPDX-License-Identifier: BSD-2-Clause-Patent
// ACPI publication: the Super I/O SSDT is read from the firmware volumes,
// patched for the detected chip and published at ready-to-boot.
#pragma once

#include "../platform/uefi/uefi_protocols.h"

// The fixed header of every ACPI description table.
struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;  // of the whole table, header included
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI header layout");
static_assert(__builtin_offsetof(EFI_ACPI_DESCRIPTION_HEADER, Length) == 4, "ACPI header layout");
static_assert(__builtin_offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9, "ACPI header layout");
static_assert(__builtin_offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16, "ACPI header layout");

// The Framework ACPI support protocol's table versions: 1.0b, 2.0 and 3.0.
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_NONE = 0x01;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_1_0B = 0x02;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_2_0 = 0x04;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_3_0 = 0x08;
constexpr EFI_ACPI_TABLE_VERSION SIO_ACPI_TABLE_VERSIONS =
    EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0;

// The device buffer that the SSDT's LGDN operation region maps: four
// records of the chip's logical devices, in device-table order. ASL reads
// it at operating-system run time, so the layout is fixed.
struct SIO_LGDN_RECORD {
  UINT8 Mode;
  UINT8 BaseHigh;  // the 16-bit base address, big-endian
  UINT8 BaseLow;
  UINT8 Ldn;
};
constexpr UINTN SIO_LGDN_RECORD_COUNT = 4;
struct SIO_LGDN_BUFFER {
  SIO_LGDN_RECORD Record[SIO_LGDN_RECORD_COUNT];
};
static_assert(sizeof(SIO_LGDN_BUFFER) == 16, "LGDN buffer layout");

// The firmware file that holds the SSDT as raw sections, and the OEM table
// ID of the table the driver patches and publishes.
extern const EFI_GUID gSioSsdtFileGuid;
extern const UINT8 gSioSsdtOemTableId[8];

// Section location.
EFI_HANDLE GetOwnVolumeHandle(EFI_HANDLE ImageHandle);
EFI_STATUS ReadSectionFromVolume(EFI_HANDLE Volume, const EFI_GUID *FileName, EFI_SECTION_TYPE SectionType,
                                 UINTN Instance, VOID **Data, UINTN *Size);
EFI_STATUS ReadSectionFromAnyVolume(const EFI_GUID *FileName, EFI_SECTION_TYPE SectionType, UINTN Instance, VOID **Data,
                                    UINTN *Size);

// AML patching. SioPatchSsdt allocates the device buffer below 4 GiB and
// patches the table in place from the chip context, the device table and
// the board resource table. SioPatchSsdtImage is the scan itself over
// Length bytes of Image; it reads and writes no byte outside them, so any
// bytes may be fed to it. The first 36 bytes are the table header: they are
// scanned, but a match whose rule would write any of them is skipped whole,
// so the header (and its Length) never changes. With a null Lgdn the LGDN
// rule is skipped.
EFI_STATUS SioPatchSsdt(VOID *Table);
VOID SioPatchSsdtImage(UINT8 *Image, UINT32 Length, SIO_LGDN_BUFFER *Lgdn);

// True when Size bytes at Section hold a whole table (header Length of at
// least the header and at most Size) whose OEM table ID is the driver's.
BOOLEAN SioIsSioTable(const VOID *Section, UINTN Size);

// Ready-to-boot publication.
EFI_STATUS CreateReadyToBootEvent(EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                  EFI_EVENT *Event);
VOID EFIAPI SioReadyToBootHandler(EFI_EVENT Event, VOID *Context);
// The handler's event while it is open: the handler closes it when it has
// run, and an unload closes it before the image goes away, since its
// notify function lives in the image.
extern EFI_EVENT gSioReadyToBootEvent;
// What an unload undoes of the publication: the event, if still open, and
// a table installed through the ACPI table protocol, which is uninstalled
// with its key (the status is not examined: the protocol's copy points at
// nothing in the image). A table given to the support protocol stays.
VOID SioStopAcpiPublication();
