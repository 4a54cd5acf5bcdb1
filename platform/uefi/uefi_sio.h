// SPDX-License-Identifier: BSD-2-Clause-Patent
// The standard interfaces of a Super I/O device's child handle, written
// from the public UEFI, PI and ACPI specifications: the Super I/O protocol,
// ACPI small resource descriptors, the ACPI and PCI device-path nodes, the
// PCI I/O protocol of the bridge the chip sits behind, and the serial I/O
// protocol that a serial driver produces on such a child.
#pragma once

#include "uefi_base.h"

// ---- OpenProtocol attributes --------------------------------------------------
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001u
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002u
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL 0x00000004u
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008u
#define EFI_OPEN_PROTOCOL_BY_DRIVER 0x00000010u
#define EFI_OPEN_PROTOCOL_EXCLUSIVE 0x00000020u

// ---- Device-path nodes --------------------------------------------------------
#define HW_PCI_DP 0x01
#define ACPI_DEVICE_PATH 0x02
#define ACPI_DP 0x01

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI device path layout");

// HID and UID are unaligned 32-bit values in the byte stream of a path.
struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Hid[4];
  UINT8 Uid[4];
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI device path layout");

// A compressed EISA ID: "PNP" in the low 16 bits, the product number in
// the high 16 bits.
constexpr UINT32 EFI_PNP_ID(UINT32 Product) { return (Product << 16) | 0x41D0u; }
constexpr UINT32 EFI_PNP_ID_UART_16550 = EFI_PNP_ID(0x0501);

// ---- ACPI small resource descriptors ------------------------------------------
// A small item's tag byte: bit 7 clear, the item name in bits 6 to 3, the
// length of the data that follows in bits 2 to 0.
constexpr UINT8 ACPI_SMALL_ITEM_FLAG = 0x80;
constexpr UINT8 ACPI_SMALL_TAG(UINT8 Name, UINT8 Length) { return (UINT8)((Name << 3) | Length); }
constexpr UINT8 ACPI_SMALL_NAME(UINT8 Tag) { return (UINT8)((Tag >> 3) & 0x0F); }
constexpr UINT8 ACPI_SMALL_LENGTH(UINT8 Tag) { return (UINT8)(Tag & 0x07); }

constexpr UINT8 ACPI_SMALL_IRQ_NAME = 0x04;
constexpr UINT8 ACPI_SMALL_START_DEPENDENT_NAME = 0x06;
constexpr UINT8 ACPI_SMALL_END_DEPENDENT_NAME = 0x07;
constexpr UINT8 ACPI_SMALL_IO_PORT_NAME = 0x08;
constexpr UINT8 ACPI_SMALL_FIXED_IO_PORT_NAME = 0x09;
constexpr UINT8 ACPI_SMALL_END_TAG_NAME = 0x0F;

//   IRQ: a 16-bit mask of the IRQs (two data bytes; a third, optional,
//   holds the IRQ information flags)
constexpr UINT8 ACPI_IRQ_NOFLAG_DESCRIPTOR = ACPI_SMALL_TAG(ACPI_SMALL_IRQ_NAME, 2);
//   start of a dependent function without a priority byte, and its end
constexpr UINT8 ACPI_START_DEPENDENT_DESCRIPTOR = ACPI_SMALL_TAG(ACPI_SMALL_START_DEPENDENT_NAME, 0);
constexpr UINT8 ACPI_END_DEPENDENT_DESCRIPTOR = ACPI_SMALL_TAG(ACPI_SMALL_END_DEPENDENT_NAME, 0);
//   I/O port: information (bit 0: 16-bit decode), minimum and maximum base
//   (little-endian), alignment, length
constexpr UINT8 ACPI_IO_PORT_DESCRIPTOR = ACPI_SMALL_TAG(ACPI_SMALL_IO_PORT_NAME, 7);
constexpr UINT8 ACPI_IO_DECODE_16_BIT = 0x01;
//   fixed-location I/O port (10-bit decode): base (little-endian), length
constexpr UINT8 ACPI_FIXED_IO_PORT_DESCRIPTOR = ACPI_SMALL_TAG(ACPI_SMALL_FIXED_IO_PORT_NAME, 3);
//   end tag: a checksum that makes the bytes of the list, from its first
//   byte through the checksum, sum to zero
constexpr UINT8 ACPI_END_TAG_DESCRIPTOR = ACPI_SMALL_TAG(ACPI_SMALL_END_TAG_NAME, 1);

struct ACPI_SMALL_RESOURCE_HEADER {
  UINT8 Byte;
};
struct ACPI_LARGE_RESOURCE_HEADER {
  UINT8 Tag;
  UINT8 Length[2];
};
union ACPI_RESOURCE_HEADER_PTR {
  ACPI_SMALL_RESOURCE_HEADER *SmallHeader;
  ACPI_LARGE_RESOURCE_HEADER *LargeHeader;
};
static_assert(sizeof(ACPI_RESOURCE_HEADER_PTR) == 8, "resource list pointer");

// ---- Super I/O protocol -------------------------------------------------------
inline constexpr EFI_GUID gEfiSioProtocolGuid = {
    0x215FDD18, 0xBD50, 0x4FEB, {0x89, 0x0B, 0x58, 0xCA, 0x0B, 0x47, 0x39, 0xE9}};

// One entry of a Modify table: the register becomes
// (register AND AndMask) OR OrMask.
struct EFI_SIO_REGISTER_MODIFY {
  UINT8 Register;
  UINT8 AndMask;
  UINT8 OrMask;
};
static_assert(sizeof(EFI_SIO_REGISTER_MODIFY) == 3, "register modify layout");

struct EFI_SIO_PROTOCOL {
  EFI_STATUS(EFIAPI *RegisterAccess)
  (const EFI_SIO_PROTOCOL *This, BOOLEAN Write, BOOLEAN ExitCfgMode, UINT8 Register, UINT8 *Value);
  EFI_STATUS(EFIAPI *GetResources)(const EFI_SIO_PROTOCOL *This, ACPI_RESOURCE_HEADER_PTR *ResourceList);
  EFI_STATUS(EFIAPI *SetResources)(const EFI_SIO_PROTOCOL *This, ACPI_RESOURCE_HEADER_PTR ResourceList);
  EFI_STATUS(EFIAPI *PossibleResources)(const EFI_SIO_PROTOCOL *This, ACPI_RESOURCE_HEADER_PTR *ResourceCollection);
  EFI_STATUS(EFIAPI *Modify)
  (const EFI_SIO_PROTOCOL *This, const EFI_SIO_REGISTER_MODIFY *Command, UINTN NumberOfCommands);
};
static_assert(sizeof(EFI_SIO_PROTOCOL) == 5 * 8, "Super I/O protocol layout");

// ---- PCI I/O protocol ---------------------------------------------------------
inline constexpr EFI_GUID gEfiPciIoProtocolGuid = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
};
enum EFI_PCI_IO_PROTOCOL_OPERATION : UINT32 {
  EfiPciIoOperationBusMasterRead,
  EfiPciIoOperationBusMasterWrite,
  EfiPciIoOperationBusMasterCommonBuffer,
  EfiPciIoOperationMaximum
};
enum EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION : UINT32 {
  EfiPciIoAttributeOperationGet,
  EfiPciIoAttributeOperationSet,
  EfiPciIoAttributeOperationEnable,
  EfiPciIoAttributeOperationDisable,
  EfiPciIoAttributeOperationSupported,
  EfiPciIoAttributeOperationMaximum
};

struct EFI_PCI_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                            UINT8 BarIndex, UINT64 Offset, UINT64 Mask, UINT64 Value,
                                                            UINT64 Delay, UINT64 *Result);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT8 BarIndex, UINT64 Offset, UINTN Count, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);

struct EFI_PCI_IO_PROTOCOL_ACCESS {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
};
struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
};

struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_STATUS(EFIAPI *CopyMem)
  (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT8 DestBarIndex, UINT64 DestOffset, UINT8 SrcBarIndex,
   UINT64 SrcOffset, UINTN Count);
  EFI_STATUS(EFIAPI *Map)
  (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_OPERATION Operation, VOID *HostAddress, UINTN *NumberOfBytes,
   EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
  EFI_STATUS(EFIAPI *Unmap)(EFI_PCI_IO_PROTOCOL *This, VOID *Mapping);
  EFI_STATUS(EFIAPI *AllocateBuffer)
  (EFI_PCI_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, VOID **HostAddress,
   UINT64 Attributes);
  EFI_STATUS(EFIAPI *FreeBuffer)(EFI_PCI_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress);
  EFI_STATUS(EFIAPI *Flush)(EFI_PCI_IO_PROTOCOL *This);
  EFI_STATUS(EFIAPI *GetLocation)
  (EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber, UINTN *BusNumber, UINTN *DeviceNumber, UINTN *FunctionNumber);
  EFI_STATUS(EFIAPI *Attributes)
  (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes, UINT64 *Result);
  EFI_STATUS(EFIAPI *GetBarAttributes)
  (EFI_PCI_IO_PROTOCOL *This, UINT8 BarIndex, UINT64 *Supports, VOID **Resources);
  EFI_STATUS(EFIAPI *SetBarAttributes)
  (EFI_PCI_IO_PROTOCOL *This, UINT64 Attributes, UINT8 BarIndex, UINT64 *Offset, UINT64 *Length);
  UINT64 RomSize;
  VOID *RomImage;
};
static_assert(__builtin_offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112, "PCI I/O protocol layout");
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 160, "PCI I/O protocol layout");

// ---- Serial I/O protocol ------------------------------------------------------
inline constexpr EFI_GUID gEfiSerialIoProtocolGuid = {
    0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};

enum EFI_PARITY_TYPE : UINT32 { DefaultParity, NoParity, EvenParity, OddParity, MarkParity, SpaceParity };
enum EFI_STOP_BITS_TYPE : UINT32 { DefaultStopBits, OneStopBit, OneFiveStopBits, TwoStopBits };

struct SERIAL_IO_MODE {
  UINT32 ControlMask;
  UINT32 Timeout;
  UINT64 BaudRate;
  UINT32 ReceiveFifoDepth;
  UINT32 DataBits;
  UINT32 Parity;
  UINT32 StopBits;
};
static_assert(sizeof(SERIAL_IO_MODE) == 32, "serial I/O mode layout");

struct EFI_SERIAL_IO_PROTOCOL {
  UINT32 Revision;
  EFI_STATUS(EFIAPI *Reset)(EFI_SERIAL_IO_PROTOCOL *This);
  EFI_STATUS(EFIAPI *SetAttributes)
  (EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth, UINT32 Timeout, EFI_PARITY_TYPE Parity,
   UINT8 DataBits, EFI_STOP_BITS_TYPE StopBits);
  EFI_STATUS(EFIAPI *SetControl)(EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control);
  EFI_STATUS(EFIAPI *GetControl)(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control);
  EFI_STATUS(EFIAPI *Write)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS(EFIAPI *Read)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  SERIAL_IO_MODE *Mode;
};
static_assert(__builtin_offsetof(EFI_SERIAL_IO_PROTOCOL, Mode) == 56, "serial I/O protocol layout");
