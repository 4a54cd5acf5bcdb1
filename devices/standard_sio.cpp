// SPDX-License-Identifier: BSD-2-Clause-Patent
// Standard Super I/O children: for each enabled UART whose board block asks
// for one, a child handle of the LPC bridge's PCI handle with an ACPI
// PNP0501 device-path node and EFI_SIO_PROTOCOL, so that the firmware's own
// serial driver can drive the UART. The bridge's PCI handle may appear
// after initialization (the PCI bus is enumerated later), so the children
// are made as PCI I/O handles arrive.
#include "../core/board_table.h"
#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"
#include "../platform/uefi/uefi_sio.h"
#include "protocol_install.h"

// The F81216A has four UARTs.
constexpr UINTN SIO_STANDARD_CHILD_LIMIT = 4;
// The SSDT names UART instance n with _UID 0x11 + n.
constexpr UINT32 SIO_UART_UID_BASE = 0x11;
constexpr UINT8 SIO_UART_PORT_COUNT = 8;
// A Modify table longer than this is refused: each entry adds two records
// to the S3 boot script.
constexpr UINTN SIO_MODIFY_COMMAND_LIMIT = 64;

constexpr UINTN SIO_IO_DESCRIPTOR_SIZE = 8;
constexpr UINTN SIO_IRQ_DESCRIPTOR_SIZE = 3;
constexpr UINTN SIO_END_TAG_SIZE = 2;
constexpr UINTN SIO_CURRENT_RESOURCES_SIZE = SIO_IO_DESCRIPTOR_SIZE + SIO_IRQ_DESCRIPTOR_SIZE + SIO_END_TAG_SIZE;

// The combinations the setup page offers: every base with every IRQ.
constexpr UINTN SIO_POSSIBLE_COUNT =
    (sizeof(gSioUartBaseChoices) / sizeof(gSioUartBaseChoices[0])) * sizeof(gSioUartIrqChoices);
// One dependent function per combination, their end, the end tag.
constexpr UINTN SIO_POSSIBLE_RESOURCES_SIZE =
    SIO_POSSIBLE_COUNT * (1 + SIO_IO_DESCRIPTOR_SIZE + SIO_IRQ_DESCRIPTOR_SIZE) + 1 + SIO_END_TAG_SIZE;

struct SIO_STANDARD_CHILD {
  EFI_SIO_PROTOCOL Sio;  // first: the protocol pointer is the child's
  SIO_DEVICE_ENTRY *Row;
  const UINT8 *Record;  // the board's standard Super I/O record
  EFI_HANDLE Handle;    // null until the child is made
  EFI_HANDLE Bridge;
  VOID *Path;
  UINT8 Current[SIO_CURRENT_RESOURCES_SIZE];
};

static SIO_STANDARD_CHILD mChildren[SIO_STANDARD_CHILD_LIMIT];
static UINTN mChildCount = 0;
static EFI_EVENT mPciIoEvent = nullptr;
static VOID *mPciIoRegistration = nullptr;

static constexpr UINT8 *PutIoPort(UINT8 *Out, UINT16 Base) {
  Out[0] = ACPI_IO_PORT_DESCRIPTOR;
  Out[1] = ACPI_IO_DECODE_16_BIT;
  Out[2] = Out[4] = (UINT8)Base;
  Out[3] = Out[5] = (UINT8)(Base >> 8);
  Out[6] = 1;  // alignment: minimum and maximum are the same
  Out[7] = SIO_UART_PORT_COUNT;
  return Out + SIO_IO_DESCRIPTOR_SIZE;
}

static constexpr UINT8 *PutIrq(UINT8 *Out, UINT8 Irq) {
  UINT16 Mask = Irq < 16 ? (UINT16)(1u << Irq) : 0;
  Out[0] = ACPI_IRQ_NOFLAG_DESCRIPTOR;
  Out[1] = (UINT8)Mask;
  Out[2] = (UINT8)(Mask >> 8);
  return Out + SIO_IRQ_DESCRIPTOR_SIZE;
}

static constexpr VOID PutEndTag(UINT8 *List, UINT8 *Out) {
  Out[0] = ACPI_END_TAG_DESCRIPTOR;
  UINT8 Sum = 0;
  for (UINT8 *Byte = List; Byte <= Out; Byte++) {
    Sum = (UINT8)(Sum + *Byte);
  }
  Out[1] = (UINT8)-Sum;
}

struct SIO_POSSIBLE_LIST {
  UINT8 Bytes[SIO_POSSIBLE_RESOURCES_SIZE];
};

static constexpr SIO_POSSIBLE_LIST BuildPossibleList() {
  SIO_POSSIBLE_LIST List = {};
  UINT8 *Out = List.Bytes;
  for (UINT16 Base : gSioUartBaseChoices) {
    for (UINT8 Irq : gSioUartIrqChoices) {
      *Out++ = ACPI_START_DEPENDENT_DESCRIPTOR;
      Out = PutIrq(PutIoPort(Out, Base), Irq);
    }
  }
  *Out++ = ACPI_END_DEPENDENT_DESCRIPTOR;
  PutEndTag(List.Bytes, Out);
  return List;
}

// The list never changes, so it is built by the compiler; consumers read
// it in place and must not write it.
static constexpr SIO_POSSIBLE_LIST mPossible = BuildPossibleList();

// Every chip access of a child is recorded for S3 as the serial
// protocol's setters are, and keeps the device table in step.
static VOID RunCommands(SIO_DEVICE_ENTRY *Row, const EFI_SIO_REGISTER_MODIFY *Commands, UINTN Count) {
  SioRecordedDeviceWrites(Row->Ldn, Commands, Count, Row);
}

// Two register numbers are refused in a caller's commands:
// - 0x07, the logical device select: the access selects the child's device
//   itself, and a write of 0x07 would send the rest of the commands to
//   another device;
// - 0xAA, which is no register: written to the index port it is the exit
//   key, so the chip would leave configuration mode and ignore the rest,
//   while the device table still took the values.
static BOOLEAN WritesSelection(const EFI_SIO_REGISTER_MODIFY *Commands, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Commands[Index].Register == SIO_REG_LDN_SELECT || Commands[Index].Register == SIO_KEY_EXIT) {
      return TRUE;
    }
  }
  return FALSE;
}

static SIO_STANDARD_CHILD *ChildOf(const EFI_SIO_PROTOCOL *This) { return (SIO_STANDARD_CHILD *)This; }

// The whole table is checked before the chip is touched.
static EFI_STATUS EFIAPI StandardModify(const EFI_SIO_PROTOCOL *This, const EFI_SIO_REGISTER_MODIFY *Command,
                                        UINTN NumberOfCommands) {
  if (Command == nullptr || NumberOfCommands > SIO_MODIFY_COMMAND_LIMIT || WritesSelection(Command, NumberOfCommands)) {
    return EFI_INVALID_PARAMETER;
  }
  if (NumberOfCommands != 0) {
    RunCommands(ChildOf(This)->Row, Command, NumberOfCommands);
  }
  return EFI_SUCCESS;
}

// Every access enters and leaves configuration mode on its own, so
// ExitCfgMode changes nothing. A write is a one-command Modify.
static EFI_STATUS EFIAPI StandardRegisterAccess(const EFI_SIO_PROTOCOL *This, BOOLEAN Write, BOOLEAN ExitCfgMode,
                                                UINT8 Register, UINT8 *Value) {
  (void)ExitCfgMode;
  if (Value == nullptr || Register == SIO_KEY_EXIT) {
    return EFI_INVALID_PARAMETER;
  }
  if (Write) {
    const EFI_SIO_REGISTER_MODIFY Command = {Register, 0, *Value};
    return StandardModify(This, &Command, 1);
  }
  SioDeviceEnterConfigMode();
  SioWriteRegister(SIO_REG_LDN_SELECT, ChildOf(This)->Row->Ldn, &gSioChipContext);
  *Value = SioReadRegister(Register, &gSioChipContext);
  SioDeviceExitConfigMode();
  return EFI_SUCCESS;
}

// The list stays the driver's; it is rebuilt from the device table on
// every call.
static EFI_STATUS EFIAPI StandardGetResources(const EFI_SIO_PROTOCOL *This, ACPI_RESOURCE_HEADER_PTR *ResourceList) {
  if (ResourceList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SIO_STANDARD_CHILD *Child = ChildOf(This);
  UINT8 *End = PutIrq(PutIoPort(Child->Current, Child->Row->BaseAddress), Child->Row->Irq);
  PutEndTag(Child->Current, End);
  ResourceList->SmallHeader = (ACPI_SMALL_RESOURCE_HEADER *)Child->Current;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI StandardPossibleResources(const EFI_SIO_PROTOCOL *This,
                                                   ACPI_RESOURCE_HEADER_PTR *ResourceCollection) {
  (void)This;
  if (ResourceCollection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ResourceCollection->SmallHeader = (ACPI_SMALL_RESOURCE_HEADER *)mPossible.Bytes;
  return EFI_SUCCESS;
}

// Takes exactly one of the combinations PossibleResources lists, its I/O
// port and IRQ descriptors as listed, followed by the end tag (whose
// checksum is not looked at), and programs it with the serial protocol's
// writes; any other list is not valid for this device.
static EFI_STATUS EFIAPI StandardSetResources(const EFI_SIO_PROTOCOL *This, ACPI_RESOURCE_HEADER_PTR ResourceList) {
  const UINT8 *List = (const UINT8 *)ResourceList.SmallHeader;
  for (UINTN Index = 0; List != nullptr && Index < SIO_POSSIBLE_COUNT; Index++) {
    // Each combination follows its start-of-function byte.
    const UINT8 *Listed = mPossible.Bytes + 1 + Index * (1 + SIO_IO_DESCRIPTOR_SIZE + SIO_IRQ_DESCRIPTOR_SIZE);
    if (MemCompare(List, Listed, SIO_IO_DESCRIPTOR_SIZE + SIO_IRQ_DESCRIPTOR_SIZE) == 0 &&
        List[SIO_IO_DESCRIPTOR_SIZE + SIO_IRQ_DESCRIPTOR_SIZE] == ACPI_END_TAG_DESCRIPTOR) {
      const SIO_RESOURCE_INFO Resources = {LoadU16(List + 2), gSioUartIrqChoices[Index % sizeof(gSioUartIrqChoices)],
                                           0};
      SIO_DEVICE_ENTRY *Row = ChildOf(This)->Row;
      SioSetDeviceResources(Row->Ldn, &Resources, Row);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

static const EFI_SIO_PROTOCOL mSioTemplate = {
    StandardRegisterAccess, StandardGetResources, StandardSetResources, StandardPossibleResources, StandardModify,
};

// The child's hold on the bridge's PCI I/O, taken when the child is made
// and again when its protocols cannot be withdrawn.
static VOID OpenBridgeForChild(EFI_HANDLE Bridge, EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  gBootServices->OpenProtocol(Bridge, (EFI_GUID *)&gEfiPciIoProtocolGuid, &Interface, gImageHandle, Handle,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

// Whether the chip decodes the row's base and IRQ. Nothing is recorded,
// and the selection is put back, so that a chip that agrees is left as it
// was and resume, which replays only recorded writes, finds it the same.
static BOOLEAN ChipDecodes(const SIO_DEVICE_ENTRY *Row) {
  SioDeviceEnterConfigMode();
  UINT8 Selected = SioReadRegister(SIO_REG_LDN_SELECT, &gSioChipContext);
  SioWriteRegister(SIO_REG_LDN_SELECT, Row->Ldn, &gSioChipContext);
  UINT8 High = SioReadRegister(SIO_REG_BASE_HIGH, &gSioChipContext);
  UINT8 Low = SioReadRegister(SIO_REG_BASE_LOW, &gSioChipContext);
  UINT8 Irq = SioReadRegister(SIO_REG_IRQ, &gSioChipContext);
  SioWriteRegister(SIO_REG_LDN_SELECT, Selected, &gSioChipContext);
  SioDeviceExitConfigMode();
  return (UINT16)(High * 256 + Low) == Row->BaseAddress && Irq == Row->Irq;
}

// The bridge's path with the UART's ACPI node put in front of its end.
// Kept out of the handle loop, where inlined it spills more than the call
// costs.
__attribute__((noinline)) static VOID MakeChild(SIO_STANDARD_CHILD *Child, EFI_HANDLE Bridge) {
  const UINT8 *Parent = (const UINT8 *)DevPathOfHandle(Bridge);
  if (Parent == nullptr) {
    return;
  }
  UINTN Prefix = 0;
  while (Parent[Prefix] != END_DEVICE_PATH_TYPE) {
    UINT16 Length = LoadU16(Parent + Prefix + 2);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return;
    }
    Prefix += Length;
  }
  UINT8 *Path = (UINT8 *)PoolAllocate(Prefix + sizeof(ACPI_HID_DEVICE_PATH) + sizeof(EFI_DEVICE_PATH_PROTOCOL));
  if (Path == nullptr) {
    return;
  }
  MemCopy(Path, Parent, Prefix);
  ACPI_HID_DEVICE_PATH *Node = (ACPI_HID_DEVICE_PATH *)(Path + Prefix);
  Node->Header = {ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}};
  StoreU32(Node->Hid, EFI_PNP_ID_UART_16550);
  StoreU32(Node->Uid, SIO_UART_UID_BASE + Child->Row->Instance);
  *(EFI_DEVICE_PATH_PROTOCOL *)(Node + 1) = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  Child->Sio = mSioTemplate;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBootServices->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Path,
                                                                 &gEfiSioProtocolGuid, &Child->Sio, nullptr))) {
    PoolFree(Path);
    return;
  }
  OpenBridgeForChild(Bridge, Handle);
  // The child reports the device table's base and IRQ; a consumer that
  // takes them (the firmware's serial driver) must find the UART there.
  // The chip is programmed to them, as the serial protocol's setter does,
  // unless it already decodes them.
  SIO_DEVICE_ENTRY *Row = Child->Row;
  if (!ChipDecodes(Row)) {
    const SIO_RESOURCE_INFO Reported = {Row->BaseAddress, Row->Irq, 0};
    SioSetDeviceResources(Row->Ldn, &Reported, Row);
  }
  Child->Handle = Handle;
  Child->Bridge = Bridge;
  Child->Path = Path;
}

// Looks at every PCI I/O handle: more than one may have arrived before the
// notification ran, and a child is made once.
static VOID EFIAPI OnPciIoArrival(EFI_EVENT Event, VOID *Context) {
  (void)Event;
  (void)Context;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBootServices->LocateHandleBuffer(ByProtocol, (EFI_GUID *)&gEfiPciIoProtocolGuid, nullptr, &Count,
                                                  &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = (EFI_PCI_IO_PROTOCOL *)HandleOrNull(Handles[Index], &gEfiPciIoProtocolGuid);
    UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
    if (PciIo == nullptr || EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function)) || Segment != 0) {
      continue;
    }
    for (UINTN Child = 0; Child < mChildCount; Child++) {
      const UINT8 *Record = mChildren[Child].Record;
      if (mChildren[Child].Handle == nullptr && Bus == Record[BOARD_STANDARD_SIO_BUS] &&
          Device == Record[BOARD_STANDARD_SIO_DEVICE] && Function == Record[BOARD_STANDARD_SIO_FUNCTION]) {
        MakeChild(&mChildren[Child], Handles[Index]);
      }
    }
  }
  PoolFree(Handles);
}

VOID SioStartStandardSio() {
  for (SIO_DEVICE_ENTRY *Row = SioChipRow(gSioDeviceTable); Row != nullptr && mChildCount < SIO_STANDARD_CHILD_LIMIT;
       Row = SioChipRow(Row + 1)) {
    if (Row->Type != SIO_TYPE_UART || Row->Mode != SIO_MODE_ENABLED) {
      continue;
    }
    // A second row of the same instance would be a second child with the
    // same path; the first row is the UART, as in every search by instance.
    BOOLEAN Seen = FALSE;
    for (UINTN Index = 0; Index < mChildCount; Index++) {
      Seen |= mChildren[Index].Row->Instance == Row->Instance;
    }
    // The block's first standard Super I/O record that asks for a child.
    const UINT8 *Record = Seen ? nullptr : SioBoardDevice(Row->Type, Row->Instance);
    if (Record != nullptr) {
      do {
        Record = SioNextBlockRecordOf(Record, BOARD_RECORD_STANDARD_SIO, BOARD_STANDARD_SIO_SIZE);
      } while (Record != nullptr && Record[BOARD_STANDARD_SIO_FLAG] != BOARD_STANDARD_SIO_PUBLISH);
    }
    if (Record != nullptr) {
      mChildren[mChildCount].Row = Row;
      mChildren[mChildCount++].Record = Record;
    }
  }
  if (mChildCount != 0) {
    mPciIoEvent = NotifyOnProtocol(&gEfiPciIoProtocolGuid, TPL_CALLBACK, OnPciIoArrival, nullptr, &mPciIoRegistration);
  }
}

// A child whose protocols cannot be withdrawn (a consumer that will not
// let go) keeps its handle and the bridge open for it. Slots past the
// count never had a handle, so every slot is looked at.
EFI_STATUS SioStopStandardSio() {
  for (SIO_STANDARD_CHILD *Child = mChildren; Child < mChildren + SIO_STANDARD_CHILD_LIMIT; Child++) {
    if (Child->Handle == nullptr) {
      continue;
    }
    gBootServices->CloseProtocol(Child->Bridge, (EFI_GUID *)&gEfiPciIoProtocolGuid, gImageHandle, Child->Handle);
    EFI_STATUS Status = gBootServices->UninstallMultipleProtocolInterfaces(
        Child->Handle, &gEfiDevicePathProtocolGuid, Child->Path, &gEfiSioProtocolGuid, &Child->Sio, nullptr);
    if (EFI_ERROR(Status)) {
      OpenBridgeForChild(Child->Bridge, Child->Handle);
      return Status;
    }
    PoolFree(Child->Path);
    Child->Handle = nullptr;
  }
  CloseKeptEvent(&mPciIoEvent);
  mChildCount = 0;
  return EFI_SUCCESS;
}
