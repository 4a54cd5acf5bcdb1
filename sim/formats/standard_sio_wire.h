// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulator's own definitions of the standard interfaces around a
// Super I/O child, from the public UEFI, PI and ACPI specifications: the
// Super I/O, PCI I/O and serial I/O protocols, the device-path nodes and
// the open attributes. The emulator checks what the driver hands out with
// these, never with the driver's headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/uefi/uefi_base.h"

// The specifications' names of the types in the protocols' function
// signatures. A call between the emulator and an image is checked against
// the callee's function type, which the names make up, so the emulator's
// function pointers name the same types: the protocol structs as
// incomplete types, the resource-list union as the specification gives it.
struct EFI_SIO_PROTOCOL;
struct EFI_SIO_REGISTER_MODIFY;
struct EFI_PCI_IO_PROTOCOL;
struct ACPI_SMALL_RESOURCE_HEADER;
struct ACPI_LARGE_RESOURCE_HEADER;
union ACPI_RESOURCE_HEADER_PTR {
  ACPI_SMALL_RESOURCE_HEADER *SmallHeader;
  ACPI_LARGE_RESOURCE_HEADER *LargeHeader;
};

namespace sim {

inline constexpr EFI_GUID kSioProtocolGuid = {
    0x215FDD18, 0xBD50, 0x4FEB, {0x89, 0x0B, 0x58, 0xCA, 0x0B, 0x47, 0x39, 0xE9}};
inline constexpr EFI_GUID kPciIoProtocolGuid = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};
inline constexpr EFI_GUID kSerialIoProtocolGuid = {
    0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};

// OpenProtocol attributes.
constexpr uint32_t kOpenGetProtocol = 0x02;
constexpr uint32_t kOpenByChildController = 0x08;
constexpr uint32_t kOpenByDriver = 0x10;
constexpr uint32_t kOpenExclusive = 0x20;

// Device-path nodes: type, subtype and length. The hardware type and the
// end node are in wire_formats.h and hii_wire.h.
constexpr uint8_t kPciNode = 0x01;
constexpr uint8_t kPciNodeLength = 6;
constexpr uint8_t kAcpiPath = 0x02;
constexpr uint8_t kAcpiHidNode = 0x01;
constexpr uint8_t kAcpiHidNodeLength = 12;
constexpr uint8_t kMessagingPath = 0x03;
constexpr uint8_t kUartNode = 0x0E;
constexpr uint8_t kUartNodeLength = 19;
// Compressed EISA IDs: "PNP" in the low half.
constexpr uint32_t kPnpPciRoot = 0x0A0341D0;    // PNP0A03
constexpr uint32_t kPnpUart16550 = 0x050141D0;  // PNP0501

// The Super I/O protocol; a resource list is handed over as the
// specification's union of header pointers.
struct SioRegisterModify {
  uint8_t reg;
  uint8_t andMask;
  uint8_t orMask;
};
struct SioProtocol {
  EFI_STATUS(EFIAPI *registerAccess)
  (const EFI_SIO_PROTOCOL *self, BOOLEAN write, BOOLEAN exitConfig, UINT8 reg, UINT8 *value);
  EFI_STATUS(EFIAPI *getResources)(const EFI_SIO_PROTOCOL *self, ACPI_RESOURCE_HEADER_PTR *list);
  EFI_STATUS(EFIAPI *setResources)(const EFI_SIO_PROTOCOL *self, ACPI_RESOURCE_HEADER_PTR list);
  EFI_STATUS(EFIAPI *possibleResources)(const EFI_SIO_PROTOCOL *self, ACPI_RESOURCE_HEADER_PTR *collection);
  EFI_STATUS(EFIAPI *modify)(const EFI_SIO_PROTOCOL *self, const EFI_SIO_REGISTER_MODIFY *commands, UINTN count);
};
static_assert(sizeof(SioProtocol) == 40 && sizeof(SioRegisterModify) == 3, "Super I/O protocol layout");

// Calls of a child's protocol with the emulator's own types.
struct SioCalls {
  const SioProtocol *sio;
  const EFI_SIO_PROTOCOL *self() const { return reinterpret_cast<const EFI_SIO_PROTOCOL *>(sio); }
  EFI_STATUS registerAccess(bool write, uint8_t reg, uint8_t *value) const {
    return sio->registerAccess(self(), write, TRUE, reg, value);
  }
  EFI_STATUS getResources(const uint8_t **list) const {
    ACPI_RESOURCE_HEADER_PTR out{};
    EFI_STATUS status = sio->getResources(self(), &out);
    *list = reinterpret_cast<const uint8_t *>(out.SmallHeader);
    return status;
  }
  EFI_STATUS possibleResources(const uint8_t **list) const {
    ACPI_RESOURCE_HEADER_PTR out{};
    EFI_STATUS status = sio->possibleResources(self(), &out);
    *list = reinterpret_cast<const uint8_t *>(out.SmallHeader);
    return status;
  }
  EFI_STATUS setResources(const uint8_t *list) const {
    ACPI_RESOURCE_HEADER_PTR in{};
    in.SmallHeader = reinterpret_cast<ACPI_SMALL_RESOURCE_HEADER *>(const_cast<uint8_t *>(list));
    return sio->setResources(self(), in);
  }
  EFI_STATUS modify(const SioRegisterModify *commands, size_t count) const {
    return sio->modify(self(), reinterpret_cast<const EFI_SIO_REGISTER_MODIFY *>(commands), count);
  }
};

// The PCI I/O protocol: the emulated bridge offers GetLocation; the slots
// before and after it are left empty.
struct PciIoProtocol {
  void *beforeGetLocation[14];  // PollMem, PollIo, Mem, Io, Pci, CopyMem, Map, Unmap, AllocateBuffer, FreeBuffer, Flush
  EFI_STATUS(EFIAPI *getLocation)
  (EFI_PCI_IO_PROTOCOL *self, UINTN *segment, UINTN *bus, UINTN *device, UINTN *function);
  void *afterGetLocation[3];  // Attributes, GetBarAttributes, SetBarAttributes
  uint64_t romSize;
  void *romImage;
};
static_assert(offsetof(PciIoProtocol, getLocation) == 112 && sizeof(PciIoProtocol) == 160, "PCI I/O layout");

// The serial I/O protocol (revision 1.0).
constexpr uint32_t kSerialIoRevision = 0x00010000;
struct SerialIoMode {
  uint32_t controlMask;
  uint32_t timeout;
  uint64_t baudRate;
  uint32_t receiveFifoDepth;
  uint32_t dataBits;
  uint32_t parity;
  uint32_t stopBits;
};
struct SerialIoProtocol {
  uint32_t revision;
  EFI_STATUS(EFIAPI *reset)(SerialIoProtocol *self);
  EFI_STATUS(EFIAPI *setAttributes)
  (SerialIoProtocol *self, UINT64 baudRate, UINT32 receiveFifoDepth, UINT32 timeout, UINT32 parity, UINT8 dataBits,
   UINT32 stopBits);
  EFI_STATUS(EFIAPI *setControl)(SerialIoProtocol *self, UINT32 control);
  EFI_STATUS(EFIAPI *getControl)(SerialIoProtocol *self, UINT32 *control);
  EFI_STATUS(EFIAPI *write)(SerialIoProtocol *self, UINTN *size, VOID *buffer);
  EFI_STATUS(EFIAPI *read)(SerialIoProtocol *self, UINTN *size, VOID *buffer);
  SerialIoMode *mode;
};
static_assert(sizeof(SerialIoMode) == 32 && offsetof(SerialIoProtocol, mode) == 56, "serial I/O layout");

}  // namespace sim
