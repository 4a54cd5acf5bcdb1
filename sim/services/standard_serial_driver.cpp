// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "standard_serial_driver.h"

#include <algorithm>
#include <cstring>

#include "sim/formats/acpi_resources.h"
#include "sim/formats/bytes.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/hii/hii_wire.h"

namespace sim {

namespace {
// Drives 16550 UARTs behind Super I/O children and offers each as a serial I/O protocol. connect
// tries every child not yet bound; bind checks its device path and resources, programs the UART
// and publishes a Port, and a child that fails leaves a refusal instead. The protocol functions
// get back from the protocol pointer to the Port, and through its owner to the bus. stop undoes a
// binding and needs the agent given to connect. Line settings are fixed, and sending works by
// polling.
constexpr size_t kResourceLimit = 256;
constexpr uint16_t kUartPorts = 8;
constexpr uint64_t kBaudRate = 115200;
constexpr uint16_t kDivisor = 1;  // 1.8432 MHz / 16 / 115200
// 16550 register offsets and values.
constexpr uint16_t kData = 0, kInterruptEnable = 1, kFifoControl = 2, kLineControl = 3, kModemControl = 4,
                   kLineStatus = 5;
constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kEightNoneOne = 0x03;
constexpr uint8_t kFifosOnAndCleared = 0x07;
constexpr uint8_t kDtrRts = 0x03;
constexpr uint8_t kTransmitHoldingEmpty = 0x20;
constexpr int kTransmitPolls = 1000;
constexpr uint32_t kNoParity = 1, kOneStopBit = 1;
}  // namespace

const StandardSerialDriver::Port *StandardSerialDriver::portOn(EFI_HANDLE child) const {
  for (const auto &port : ports_) {
    if (port->child == child) {
      return port.get();
    }
  }
  return nullptr;
}

bool StandardSerialDriver::stop(EFI_HANDLE agent, EFI_HANDLE child) {
  auto port = std::find_if(ports_.begin(), ports_.end(), [&](const auto &each) { return each->child == child; });
  // The null test matters before connect has run: agent_ is null then, and a null agent would
  // otherwise compare equal.
  if (agent == nullptr || agent != agent_ || port == ports_.end() || refuseStop_) {
    return false;
  }
  Port &stopped = **port;
  // Undoes bind in reverse: the child handle's open is closed first, then the two protocols go,
  // and the driver's own open is closed last.
  images_.runAs(imageId_, [&] {
    protocols_.close(child, kSioProtocolGuid, agent_, stopped.handle);
    protocols_.uninstall(stopped.handle, kSerialIoProtocolGuid, &stopped.slot.protocol);
    protocols_.uninstall(stopped.handle, gEfiDevicePathProtocolGuid, stopped.path.data());
    return protocols_.close(child, kSioProtocolGuid, agent_, child);
  });
  // The database was given pointers into this Port, to its path bytes and its protocol, so it is
  // freed only after they are uninstalled.
  ports_.erase(port);
  return true;
}

// Drops only the driver's own records; nothing is closed or uninstalled in the database. The
// ports' paths and protocols are freed, so the database must not be using them any more.
void StandardSerialDriver::reset() {
  ports_.clear();
  refusals_.clear();
  refuseStop_ = false;
  imageId_ = 0;
  agent_ = nullptr;
}

void StandardSerialDriver::connect(int imageId, EFI_HANDLE agent) {
  imageId_ = imageId;
  agent_ = agent;
  // The list then describes the latest connect only. Children already bound are passed over, so a
  // repeated connect does not open or program them again.
  refusals_.clear();
  images_.runAs(imageId_, [&] {
    for (HandleObject *child : protocols_.handlesWith(kSioProtocolGuid)) {
      if (portOn(child) == nullptr) {
        bind(child);
      }
    }
    return 0;
  });
}

void StandardSerialDriver::bind(EFI_HANDLE child) {
  auto refuse = [&](const std::string &why) { refusals_.push_back({child, why}); };
  void *pathInterface = nullptr;
  if (EFI_ERROR(protocols_.handleProtocol(child, gEfiDevicePathProtocolGuid, &pathInterface))) {
    return refuse("no device path");
  }
  std::vector<uint8_t> path =
      devicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(pathInterface)).value_or(std::vector<uint8_t>());
  // The path must have room for the ACPI node and the end node, or the pointer computed next would
  // lie before the buffer.
  if (path.size() < kAcpiHidNodeLength + kDevicePathNodeHeaderSize) {
    return refuse("device path not well formed");
  }
  const uint8_t *last = path.data() + path.size() - kDevicePathNodeHeaderSize - kAcpiHidNodeLength;
  if (last[0] != kAcpiPath || last[1] != kAcpiHidNode || le16(last + 2) != kAcpiHidNodeLength ||
      le32(last + 4) != kPnpUart16550) {
    return refuse("device path does not end in an ACPI PNP0501 node");
  }
  void *interface = nullptr;
  // From here on the child is held open, so each later refusal has to close it first; the refusals
  // above had nothing to close.
  EFI_STATUS status = protocols_.open(child, kSioProtocolGuid, &interface, agent_, child, kOpenByDriver);
  if (EFI_ERROR(status)) {
    return refuse("Super I/O protocol not opened BY_DRIVER");
  }
  SioCalls sio{static_cast<const SioProtocol *>(interface)};
  const uint8_t *list = nullptr;
  if (EFI_ERROR(sio.getResources(&list)) || list == nullptr) {
    protocols_.close(child, kSioProtocolGuid, agent_, child);
    return refuse("GetResources failed");
  }
  AcpiResourceList resources = parseAcpiResources(list, kResourceLimit);
  const AcpiIoPort *ports = nullptr;
  // Exactly one resource set with one port range is accepted, so there is never a choice of base
  // to make.
  if (resources.ok && resources.checksumOk && !resources.dependent && resources.sets.size() == 1 &&
      resources.sets[0].ports.size() == 1) {
    ports = &resources.sets[0].ports[0];
  }
  // Equal minimum and maximum mean a fixed base: a range from 0x3F8 to 0x3F8 with length 8 passes,
  // while one that may still move does not.
  if (ports == nullptr || ports->minimum != ports->maximum || ports->length < kUartPorts) {
    protocols_.close(child, kSioProtocolGuid, agent_, child);
    return refuse("current resources are not one I/O range of 8 ports: " +
                  (resources.ok ? std::string("unexpected descriptors") : resources.error));
  }
  auto port = std::make_unique<Port>(this);
  port->child = child;
  port->base = ports->minimum;
  // The baud rate, parity and stop bits given here also appear in the UART node and in
  // setAttributes, while program uses kDivisor. A change of line settings has to reach all of
  // them.
  port->mode = {0, 1000000, kBaudRate, 16, 8, kNoParity, kOneStopBit};
  port->path = path;
  // A UART node in front of the end: reserved, baud rate, data bits,
  // parity, stop bits.
  std::vector<uint8_t> uart = {kMessagingPath, kUartNode, kUartNodeLength, 0, 0, 0, 0, 0};
  // Appends the rate low byte first: 115200 is 0x1C200, giving 00 C2 01 and five zero bytes. The
  // whole node comes to 8 + 8 + 3 = 19 bytes.
  for (int shift = 0; shift < 64; shift += 8) {
    uart.push_back(static_cast<uint8_t>(kBaudRate >> shift));
  }
  uart.insert(uart.end(), {8, static_cast<uint8_t>(kNoParity), static_cast<uint8_t>(kOneStopBit)});
  // Inserting may move the path's storage, so this must be done before path.data() is given to the
  // database; the path must not change after that.
  port->path.insert(port->path.end() - kDevicePathNodeHeaderSize, uart.begin(), uart.end());
  port->slot.protocol = {kSerialIoRevision, resetPort, setAttributes, setControl,
                         getControl,        writePort, readPort,      &port->mode};
  // The UART is set up before the protocol is published, so a caller never finds a port that is
  // not programmed.
  program(port->base);
  EFI_HANDLE handle = nullptr;
  protocols_.install(&handle, gEfiDevicePathProtocolGuid, port->path.data());
  protocols_.install(&handle, kSerialIoProtocolGuid, &port->slot.protocol);
  protocols_.open(child, kSioProtocolGuid, &interface, agent_, handle, kOpenByChildController);
  port->handle = handle;
  // Only the pointer moves into the list. The Port stays at its address, which the installed path
  // and protocol depend on.
  ports_.push_back(std::move(port));
}

void StandardSerialDriver::program(uint16_t base) {
  // With the divisor latch bit set, offsets 0 and 1 take the divisor's low and high bytes, here 1
  // and 0. The second line control write clears the bit and sets 8 data bits, no parity and one
  // stop bit; only then do those offsets mean data and interrupt enable again.
  bus_.write(base + kLineControl, 1, kDivisorLatch);
  bus_.write(base + kData, 1, kDivisor & 0xFF);
  bus_.write(base + kInterruptEnable, 1, kDivisor >> 8);
  bus_.write(base + kLineControl, 1, kEightNoneOne);
  bus_.write(base + kFifoControl, 1, kFifosOnAndCleared);
  bus_.write(base + kModemControl, 1, kDtrRts);
  // Interrupts stay off because writePort polls the line status.
  bus_.write(base + kInterruptEnable, 1, 0);
}

EFI_STATUS StandardSerialDriver::write(EFI_HANDLE child, const std::string &text) {
  const Port *port = portOn(child);
  if (port == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *serial = const_cast<SerialIoProtocol *>(&port->slot.protocol);
  // The protocol takes a pointer to writable bytes, so the text is copied. The count it writes
  // back stays in the local size, so after a timeout the caller learns only the status.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  UINTN size = bytes.size();
  return images_.runAs(imageId_, [&] { return serial->write(serial, &size, bytes.data()); });
}

EFI_STATUS EFIAPI StandardSerialDriver::resetPort(SerialIoProtocol *self) {
  Port &port = Slot::ownerOf(self);
  port.owner->program(port.base);
  return EFI_SUCCESS;
}

// Only the mode the port runs in is accepted (0 and the default types
// mean "keep").
EFI_STATUS EFIAPI StandardSerialDriver::setAttributes(SerialIoProtocol *self, UINT64 baudRate, UINT32, UINT32,
                                                      UINT32 parity, UINT8 dataBits, UINT32 stopBits) {
  (void)self;
  // A rate of 0 with 8 data bits succeeds, and 9600 is refused. The FIFO depth and timeout
  // arguments are not looked at, and no register is written.
  bool same = (baudRate == 0 || baudRate == kBaudRate) && (parity == 0 || parity == kNoParity) &&
              (dataBits == 0 || dataBits == 8) && (stopBits == 0 || stopBits == kOneStopBit);
  return same ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI StandardSerialDriver::setControl(SerialIoProtocol *, UINT32) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI StandardSerialDriver::getControl(SerialIoProtocol *self, UINT32 *control) {
  if (self == nullptr || control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *control = 0;
  return EFI_SUCCESS;
}

// Each byte waits for the transmit holding register to be empty.
EFI_STATUS EFIAPI StandardSerialDriver::writePort(SerialIoProtocol *self, UINTN *size, VOID *buffer) {
  if (self == nullptr || size == nullptr || (*size != 0 && buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  Port &port = Slot::ownerOf(self);
  IoBus &bus = port.owner->bus_;
  const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
  for (UINTN i = 0; i < *size; i++) {
    int polls = 0;
    while ((bus.read(port.base + kLineStatus, 1) & kTransmitHoldingEmpty) == 0) {
      // The count starts again for each byte, and the 1000th read that finds the register full
      // gives up. The size then tells how many bytes went out: a stall on the third byte reports
      // 2.
      if (++polls == kTransmitPolls) {
        *size = i;
        return EFI_TIMEOUT;
      }
    }
    bus.write(port.base + kData, 1, bytes[i]);
  }
  return EFI_SUCCESS;
}

// Input is not supported: the receiver is never looked at, and each valid call reports 0 bytes and
// a timeout.
EFI_STATUS EFIAPI StandardSerialDriver::readPort(SerialIoProtocol *self, UINTN *size, VOID *) {
  if (self == nullptr || size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *size = 0;
  return EFI_TIMEOUT;
}

}  // namespace sim
