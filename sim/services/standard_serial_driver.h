// SPDX-License-Identifier: BSD-2-Clause-Patent
// A standard serial driver as platform firmware carries one, written from
// the UEFI and PI specifications and independent of the driver under test.
// connect() binds it to every child that has EFI_SIO_PROTOCOL and a device
// path ending in an ACPI PNP0501 node: it opens the Super I/O protocol
// BY_DRIVER, reads the child's current resources, programs the 16550 at
// their I/O base (115200 baud from a 1.8432 MHz clock, 8 data bits, no
// parity, one stop bit, FIFOs on), and produces EFI_SERIAL_IO_PROTOCOL on a
// new handle whose device path is the child's with a UART node appended,
// opening the Super I/O protocol for that handle BY_CHILD_CONTROLLER.
// Asked to stop for a child (the firmware disconnecting it before the
// child's protocols are withdrawn), it removes that handle and closes the
// child.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"
#include "sim/firmware/protocol_database.h"
#include "sim/formats/standard_sio_wire.h"
#include "sim/hardware/io_bus.h"

namespace sim {

class StandardSerialDriver {
 public:
  struct Port {
    explicit Port(StandardSerialDriver *driver) : owner(driver) {}
    StandardSerialDriver *owner;
    EFI_HANDLE child = nullptr;   // the Super I/O child
    EFI_HANDLE handle = nullptr;  // the serial I/O handle
    uint16_t base = 0;
    std::vector<uint8_t> path;
    SerialIoMode mode{};
    ProtocolSlot<SerialIoProtocol, Port> slot{this};
  };
  // A child the driver looked at and did not bind to, and why.
  struct Refusal {
    EFI_HANDLE child;
    std::string why;
  };

  StandardSerialDriver(ImageTable &images, ProtocolDatabase &protocols, IoBus &bus)
      : images_(images), protocols_(protocols), bus_(bus) {}
  StandardSerialDriver(const StandardSerialDriver &) = delete;
  StandardSerialDriver &operator=(const StandardSerialDriver &) = delete;

  // Runs as image `imageId`, whose handle is the agent of its opens.
  void connect(int imageId, EFI_HANDLE agent);
  // Writes through the serial I/O protocol of the port on `child`, as a
  // caller of the protocol would; EFI_NOT_FOUND when none is bound there.
  EFI_STATUS write(EFI_HANDLE child, const std::string &text);
  const std::vector<std::unique_ptr<Port>> &ports() const { return ports_; }
  const std::vector<Refusal> &refusals() const { return refusals_; }
  const Port *portOn(EFI_HANDLE child) const;
  // Stops managing `child` when `agent` is the driver's (its Stop): the
  // serial I/O handle goes and the child is closed. False when the driver
  // does not manage it, or refuses (setRefuseStop).
  bool stop(EFI_HANDLE agent, EFI_HANDLE child);
  void setRefuseStop(bool refuse) { refuseStop_ = refuse; }
  void reset();

 private:
  using Slot = ProtocolSlot<SerialIoProtocol, Port>;
  static EFI_STATUS EFIAPI resetPort(SerialIoProtocol *self);
  static EFI_STATUS EFIAPI setAttributes(SerialIoProtocol *self, UINT64 baudRate, UINT32 receiveFifoDepth,
                                         UINT32 timeout, UINT32 parity, UINT8 dataBits, UINT32 stopBits);
  static EFI_STATUS EFIAPI setControl(SerialIoProtocol *self, UINT32 control);
  static EFI_STATUS EFIAPI getControl(SerialIoProtocol *self, UINT32 *control);
  static EFI_STATUS EFIAPI writePort(SerialIoProtocol *self, UINTN *size, VOID *buffer);
  static EFI_STATUS EFIAPI readPort(SerialIoProtocol *self, UINTN *size, VOID *buffer);
  void bind(EFI_HANDLE child);
  void program(uint16_t base);

  ImageTable &images_;
  ProtocolDatabase &protocols_;
  IoBus &bus_;
  int imageId_ = 0;
  EFI_HANDLE agent_ = nullptr;
  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<Refusal> refusals_;
  bool refuseStop_ = false;
};

}  // namespace sim
