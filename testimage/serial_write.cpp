// SPDX-License-Identifier: BSD-2-Clause-Patent
// MarlowbeckSerialWrite.efi: a UEFI application, run from the shell after
// the standard Super I/O test image and a connect, that writes one line
// through the firmware's serial stack. Of the handles with
// EFI_SERIAL_IO_PROTOCOL it takes the one whose device path runs
//   ... / PCI device 0x1F function 0 / ACPI PNP0501 UID 0x11 [/ UART] / end,
// that is, the port a serial driver made of UART 0's standard child under
// the LPC bridge (a UART node after the ACPI node being that driver's),
// and writes SERIAL_LINE through its Write. It also prints the resources
// that the Super I/O protocol of the port's parent (the nearest handle on
// its path with that protocol) gives. Output, one item per line:
//   MARLOWBECK-SERIAL handles=<handles with the serial I/O protocol>
//   @P <offset>:<hex>             the device path of each matching handle
//   MARLOWBECK-SERIAL matched=<matching handles>
//   MARLOWBECK-SERIAL resources=<GetResources status>
//   @R <offset>:<hex>             its list, through the end tag
//   MARLOWBECK-SERIAL write=<status>, then written=<bytes the Write took>
//   MARLOWBECK-SERIAL done=<status>
#include "../platform/uefi/uefi_sio.h"
#include "../platform/uefi/uefi_system_table.h"
#include "test_console.h"
#include "test_device_path.h"

static const char SERIAL_LINE[] = "MARLOWBECK-SERIAL-IO UART 0 through the firmware's serial stack\r\n";

constexpr UINT8 BRIDGE_DEVICE = 0x1F;
constexpr UINT8 BRIDGE_FUNCTION = 0x00;
constexpr UINT32 UART0_UID = 0x11;

constexpr UINT8 NODE_PCI_TYPE = 0x01;
constexpr UINT8 NODE_MESSAGING_TYPE = 0x03;
constexpr UINT8 NODE_UART_SUBTYPE = 0x0E;
constexpr UINTN RESOURCES_LIMIT = 0x100;

static EFI_SYSTEM_TABLE *mSystem;
static EFI_BOOT_SERVICES *mBoot;

static VOID PrintStatus(const char *What, UINT64 Value) { PrintValue(mSystem, "MARLOWBECK-SERIAL ", What, Value); }

static UINT32 Load32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

// True when the path's last nodes are the bridge's PCI node, UART 0's ACPI
// node and, optionally, a UART node.
static BOOLEAN IsUart0Port(const UINT8 *Path) {
  const UINT8 *Previous = nullptr;
  for (const UINT8 *Node = Path; !TestIsEndNode(Node); Node += TestNodeLength(Node)) {
    if (Previous != nullptr && Previous[0] == NODE_PCI_TYPE && Previous[1] == HW_PCI_DP &&
        TestNodeLength(Previous) == sizeof(PCI_DEVICE_PATH) && Previous[4] == BRIDGE_FUNCTION &&
        Previous[5] == BRIDGE_DEVICE && Node[0] == ACPI_DEVICE_PATH && Node[1] == ACPI_DP &&
        TestNodeLength(Node) == sizeof(ACPI_HID_DEVICE_PATH) && Load32(Node + 4) == EFI_PNP_ID_UART_16550 &&
        Load32(Node + 8) == UART0_UID) {
      const UINT8 *Next = Node + TestNodeLength(Node);
      if (Next[0] == NODE_MESSAGING_TYPE && Next[1] == NODE_UART_SUBTYPE) {
        Next += TestNodeLength(Next);
      }
      return TestIsEndNode(Next);
    }
    Previous = Node;
  }
  return FALSE;
}

// The size of a resource list through its end tag, or 0 when there is none
// within the limit.
static UINTN ResourcesSize(const UINT8 *List) {
  for (UINTN Size = 0; Size < RESOURCES_LIMIT;) {
    UINT8 Tag = List[Size];
    if ((Tag & ACPI_SMALL_ITEM_FLAG) != 0) {
      Size += 3 + (List[Size + 1] | (List[Size + 2] << 8));
      continue;
    }
    Size += 1 + ACPI_SMALL_LENGTH(Tag);
    if (ACPI_SMALL_NAME(Tag) == ACPI_SMALL_END_TAG_NAME) {
      return Size;
    }
  }
  return 0;
}

static VOID PrintParentResources(VOID *PortPath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)PortPath;
  EFI_HANDLE Parent = nullptr;
  VOID *Interface = nullptr;
  ACPI_RESOURCE_HEADER_PTR List = {};
  EFI_STATUS Status = mBoot->LocateDevicePath((EFI_GUID *)&gEfiSioProtocolGuid, &Remaining, &Parent);
  if (!EFI_ERROR(Status)) {
    Status = mBoot->HandleProtocol(Parent, (EFI_GUID *)&gEfiSioProtocolGuid, &Interface);
  }
  if (!EFI_ERROR(Status)) {
    EFI_SIO_PROTOCOL *Sio = (EFI_SIO_PROTOCOL *)Interface;
    Status = Sio->GetResources(Sio, &List);
  }
  PrintStatus("resources", Status);
  if (!EFI_ERROR(Status) && List.SmallHeader != nullptr) {
    const UINT8 *Bytes = (const UINT8 *)List.SmallHeader;
    PrintHexBlock(mSystem, "@R", Bytes, ResourcesSize(Bytes));
  }
}

static EFI_STATUS WriteLine() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status =
      mBoot->LocateHandleBuffer(ByProtocol, (EFI_GUID *)&gEfiSerialIoProtocolGuid, nullptr, &Count, &Handles);
  PrintStatus("handles", EFI_ERROR(Status) ? 0 : Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SERIAL_IO_PROTOCOL *Port = nullptr;
  VOID *PortPath = nullptr;
  UINTN Matched = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Path = nullptr;
    VOID *Interface = nullptr;
    if (EFI_ERROR(mBoot->HandleProtocol(Handles[Index], (EFI_GUID *)&TEST_DEVICE_PATH_GUID, &Path))) {
      continue;
    }
    UINTN Size = TestDevicePathSize((const UINT8 *)Path);
    if (Size == 0 || !IsUart0Port((const UINT8 *)Path) ||
        EFI_ERROR(mBoot->HandleProtocol(Handles[Index], (EFI_GUID *)&gEfiSerialIoProtocolGuid, &Interface))) {
      continue;
    }
    PrintHexBlock(mSystem, "@P", (const UINT8 *)Path, Size);
    Port = (EFI_SERIAL_IO_PROTOCOL *)Interface;
    PortPath = Path;
    Matched++;
  }
  mBoot->FreePool(Handles);
  PrintStatus("matched", Matched);
  if (Matched != 1) {
    return EFI_NOT_FOUND;
  }
  PrintParentResources(PortPath);
  UINTN Written = sizeof(SERIAL_LINE) - 1;
  Status = Port->Write(Port, &Written, (VOID *)SERIAL_LINE);
  PrintStatus("write", Status);
  PrintStatus("written", Written);
  return Status;
}

extern "C" EFI_STATUS EFIAPI SerialWriteEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  mSystem = SystemTable;
  mBoot = SystemTable->BootServices;
  EFI_STATUS Status = WriteLine();
  PrintStatus("done", Status);
  return Status;
}
