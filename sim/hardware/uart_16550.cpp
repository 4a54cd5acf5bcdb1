// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "uart_16550.h"

namespace sim {

namespace {
// Looks up the answering UART in the chip's live registers on every access, so reprogramming a
// base or the activate bit takes effect at once. The bus asks claims first; read and write repeat
// the same lookup and use its result unchecked, so they must be called only for a claimed port.
// Register state is kept by logical device, sent bytes by base.
constexpr uint8_t kUartLogicalDevices[] = {0, 1, 2, 3};
constexpr uint8_t kActivate = 0x30;
constexpr uint8_t kBaseHigh = 0x60;
constexpr uint8_t kBaseLow = 0x61;
constexpr uint8_t kActive = 0x01;
constexpr uint16_t kPortCount = 8;

// Register offsets from the base.
constexpr uint16_t kData = 0;             // receive/transmit, or the divisor's low byte
constexpr uint16_t kInterruptEnable = 1;  // or the divisor's high byte
constexpr uint16_t kInterruptId = 2;      // read; the FIFO control on write
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;
constexpr uint16_t kScratch = 7;

constexpr uint8_t kDivisorLatch = 0x80;      // line control bit 7
constexpr uint8_t kTransmitterEmpty = 0x60;  // line status: holding register and shifter empty
constexpr uint8_t kNoInterruptPending = 0x01;
constexpr uint8_t kFifosEnabled = 0xC0;
constexpr uint8_t kCarrierDsrCts = 0xB0;  // modem status
}  // namespace

std::optional<Uart16550Bank::Hit> Uart16550Bank::uartAt(uint16_t port) const {
  for (uint8_t ldn : kUartLogicalDevices) {
    auto bank = chip_.registers().ldn.find(ldn);
    if (bank == chip_.registers().ldn.end() || (bank->second[kActivate] & kActive) == 0) {
      continue;
    }
    // Registers 0x03 and 0xF8 give base 0x03F8, which answers ports 0x03F8 to 0x03FF.
    uint16_t base = static_cast<uint16_t>(bank->second[kBaseHigh] << 8 | bank->second[kBaseLow]);
    // Base 0 counts as unassigned. If two active UARTs overlap, the lower logical device wins.
    if (base != 0 && port >= base && port < base + kPortCount) {
      return Hit{ldn, base};
    }
  }
  return std::nullopt;
}

uint16_t Uart16550Bank::divisor(uint8_t ldn) const {
  auto uart = uarts_.find(ldn);
  // Uses find so that asking about an untouched UART creates no entry.
  return uart == uarts_.end() ? 0 : static_cast<uint16_t>(uart->second.dlm << 8 | uart->second.dll);
}

void Uart16550Bank::powerOn() {
  uarts_.clear();
  output_.clear();
}

uint32_t Uart16550Bank::read(uint16_t port, uint8_t width) {
  (void)width;
  std::optional<Hit> hit = uartAt(port);
  // The first access creates the UART with all registers zero.
  Uart &uart = uarts_[hit->ldn];
  bool latch = (uart.lcr & kDivisorLatch) != 0;
  switch (port - hit->base) {
    case kData:
      return latch ? uart.dll : 0;  // nothing is ever received
    case kInterruptEnable:
      return latch ? uart.dlm : uart.ier;
    case kInterruptId:
      // Bit 0 of the last FIFO control byte decides the answer: 0xC1 when set, 0x01 when clear.
      return kNoInterruptPending | ((uart.fcr & 1) ? kFifosEnabled : 0);
    case kLineControl:
      return uart.lcr;
    case kModemControl:
      return uart.mcr;
    case kLineStatus:
      return kTransmitterEmpty;
    case kModemStatus:
      return kCarrierDsrCts;
    default:
      // uartAt limits the offset to 0 to 7, so only the scratch register is left here.
      return uart.scr;
  }
}

void Uart16550Bank::write(uint16_t port, uint8_t width, uint32_t value) {
  (void)width;
  std::optional<Hit> hit = uartAt(port);
  Uart &uart = uarts_[hit->ldn];
  uint8_t byte = static_cast<uint8_t>(value);
  bool latch = (uart.lcr & kDivisorLatch) != 0;
  switch (port - hit->base) {
    case kData:
      if (latch) {
        uart.dll = byte;
      } else {
        // Keyed by the base in force now, so a UART that is moved continues under a new entry.
        output_[hit->base].push_back(static_cast<char>(byte));
      }
      break;
    case kInterruptEnable:
      (latch ? uart.dlm : uart.ier) = byte;
      break;
    case kInterruptId:
      uart.fcr = byte;
      break;
    case kLineControl:
      uart.lcr = byte;
      break;
    case kModemControl:
      uart.mcr = byte;
      break;
    case kScratch:
      uart.scr = byte;
      break;
    default:
      break;  // line and modem status are read-only
  }
}

}  // namespace sim
