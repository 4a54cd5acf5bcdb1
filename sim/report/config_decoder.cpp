// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "config_decoder.h"

#include <optional>

#include "sim/formats/bytes.h"
#include "sim/hardware/chip_f81216a.h"

namespace sim {

namespace {

// The configuration index ports the driver may find the chip on; each
// one's data port is the next.
constexpr uint16_t kIndexPorts[] = {0x4E, 0x2E, 0x162E, 0x164E};
// These values come from the simulated chip's own constants, so the decoder and the chip cannot
// disagree about them.
constexpr uint8_t kEnterKey = ChipF81216A::kEnterKey;
constexpr uint8_t kExitKey = ChipF81216A::kExitKey;
constexpr uint8_t kLdnSelect = ChipF81216A::kLdnSelect;
constexpr uint8_t kChipIdHigh = ChipF81216A::kChipId1;
constexpr uint8_t kChipIdLow = ChipF81216A::kChipId2;
constexpr uint8_t kFirstDeviceRegister = ChipF81216A::kFirstBankedRegister;
constexpr uint8_t kActivate = 0x30;
constexpr uint8_t kBaseHigh = 0x60;
constexpr uint8_t kBaseLow = 0x61;
constexpr uint8_t kIrq = 0x70;
constexpr uint8_t kModeRegister = 0xF0;
constexpr uint8_t kRs485Bit = 0x10;
constexpr uint16_t kF81216AId = 0x0216;
constexpr uint8_t kLastUartLdn = 3;
constexpr uint8_t kWatchdogLdn = 8;

std::string reg(uint8_t index) { return hexValue(index, 2); }

std::string deviceName(uint8_t ldn) {
  if (ldn <= kLastUartLdn) {
    return "UART instance " + std::to_string(ldn);
  }
  return ldn == kWatchdogLdn ? "watchdog" : "not a device of the F81216A";
}

// A state machine fed one port access at a time, in the order they happened. It tracks the port in
// use, whether configuration mode is on, and the chosen register and logical device. Some steps
// are held back until a later one completes them, so lines is complete only after finish().
class Decoder {
 public:
  std::vector<std::string> lines;

  void step(const PortStep &s) {
    // An access outside the known port pairs is dropped without touching any state, so unrelated
    // I/O between two keys does not break the pair.
    std::optional<uint16_t> index = indexPortOf(s.port);
    if (!index) {
      return;
    }
    if (port_ && *port_ != *index) {
      // Another port is probed: what was pending there is left behind.
      flushChipId();
      // This comes after the flush because the flushed line is still indented by the device
      // selected on the old port.
      inConfig_ = false;
      keyPending_ = false;
      ldn_.reset();
    }
    port_ = *index;
    bool isIndex = s.port == *index;
    if (!inConfig_) {
      outsideConfigMode(s, isIndex);
      return;
    }
    if (isIndex) {
      indexWrite(s);
      return;
    }
    // A data-port access between two enter keys means they are not a pair.
    keyPending_ = false;
    if (s.isWrite) {
      registerWrite(s.value);
    } else {
      registerRead(s.value);
    }
  }

 private:
  // Maps both ports of a pair to the index port: 0x4E and 0x4F both give 0x4E.
  static std::optional<uint16_t> indexPortOf(uint16_t port) {
    for (uint16_t index : kIndexPorts) {
      if (port == index || port == index + 1) {
        return index;
      }
    }
    return std::nullopt;
  }

  // A chip-ID high byte read without the low byte after it: the driver
  // moved on, since the byte named no chip it knows.
  void flushChipId() {
    if (idHigh_) {
      add("chip ID high byte " + reg(kChipIdHigh) + " read: " + hexValue(*idHigh_, 2) + ", not an F81216A's");
      idHigh_.reset();
    }
  }

 public:
  // A trace may end right after the high byte of the chip ID was read; this writes the line that
  // is still held back.
  void finish() { flushChipId(); }

 private:
  // The indentation follows ldn_ at the moment of the call, so callers clear or set ldn_ before or
  // after add() on purpose.
  void add(const std::string &text) { lines.push_back((ldn_ ? "    " : "  ") + text); }
  std::string at() const { return " on " + hexValue(*port_, 4); }

  // Entering takes two enter keys in a row on the index port. The first is only remembered and
  // leaves no line; the second writes the line for both.
  void outsideConfigMode(const PortStep &s, bool isIndex) {
    if (isIndex && s.isWrite && s.value == kEnterKey) {
      if (keyPending_) {
        keyPending_ = false;
        inConfig_ = true;
        add("enter configuration mode" + at());
      } else {
        keyPending_ = true;
      }
      return;
    }
    keyPending_ = false;
    add(std::string(s.isWrite ? "write " + hexValue(s.value, 2) + " to " : "read " + hexValue(s.value, 2) + " from ") +
        hexValue(s.port, 4) + " outside configuration mode");
  }

  void indexWrite(const PortStep &s) {
    if (!s.isWrite) {
      add("read " + hexValue(s.value, 2) + " from the index port");
      return;
    }
    // The keys once more in configuration mode change nothing: the chip
    // stays in it.
    if (s.value == kEnterKey && keyPending_) {
      keyPending_ = false;
      add("enter configuration mode" + at() + " (already in it)");
      return;
    }
    // A first key is also an ordinary index value in this mode, so it is remembered as half a pair
    // and still stored as the chosen register below.
    keyPending_ = s.value == kEnterKey;
    if (s.value == kExitKey) {
      // The held-back ID line goes out first, under its device; clearing ldn_ then puts the leave
      // line at the outer level.
      flushChipId();
      ldn_.reset();
      inConfig_ = false;
      baseHigh_.reset();
      add("leave configuration mode" + at());
      return;
    }
    // Choosing a register writes no line of its own; the data access that follows names the
    // register.
    index_ = s.value;
  }

  void registerWrite(uint8_t value) {
    if (!index_) {
      add("write " + hexValue(value, 2) + " to the data port with no register chosen");
      return;
    }
    uint8_t index = *index_;
    // A high byte waits only for the low byte's register; a data write to another register gives
    // up the pairing.
    if (index != kBaseLow) {
      baseHigh_.reset();
    }
    if (index == kLdnSelect) {
      // Cleared before add() and set after it, so the select line stands at the outer level and
      // what follows is indented beneath it.
      ldn_.reset();
      add("select logical device " + std::to_string(value) + " (" + deviceName(value) + ")");
      ldn_ = value;
      return;
    }
    // With no device selected, even a register in the banked range is reported as global.
    if (index < kFirstDeviceRegister || !ldn_) {
      add("global register " + reg(index) + " = " + hexValue(value, 2));
      return;
    }
    uint8_t ldn = *ldn_;
    switch (index) {
      case kActivate:
        add("activate " + reg(index) + " = " + hexValue(value, 2) + ": " + ((value & 1) ? "on" : "off"));
        return;
      case kBaseHigh:
        baseHigh_ = value;
        add("base address high byte " + reg(index) + " = " + hexValue(value, 2));
        return;
      case kBaseLow:
        if (baseHigh_) {
          // The line takes the place of the last one: high byte 0x03 and low byte 0xF8 show as the
          // single address 0x03F8.
          lines.back() = "    base address " + reg(kBaseHigh) + "/" + reg(kBaseLow) + " = " +
                         hexValue((unsigned(*baseHigh_) << 8) | value, 4);
          baseHigh_.reset();
        } else {
          add("base address low byte " + reg(index) + " = " + hexValue(value, 2));
        }
        return;
      case kIrq:
        add("IRQ " + reg(index) + " = " + std::to_string(value & 0x0F));
        return;
      case kModeRegister:
        // The RS485 reading of this register holds only for the UARTs; for other devices it falls
        // through to the plain register line.
        if (ldn <= kLastUartLdn) {
          add("mode " + reg(index) + " = " + hexValue(value, 2) + ": " + ((value & kRs485Bit) ? "RS485" : "RS232"));
          return;
        }
        break;
      default:
        break;
    }
    add((ldn == kWatchdogLdn ? "watchdog register " : "register ") + reg(index) + " = " + hexValue(value, 2));
  }

  void registerRead(uint8_t value) {
    if (!index_) {
      add("read " + hexValue(value, 2) + " from the data port with no register chosen");
      return;
    }
    if (*index_ == kChipIdHigh) {
      // Held back without a line, so that 0x02 and then 0x16 can be shown as the one ID 0x0216.
      idHigh_ = value;
      return;
    }
    // A low byte with no high byte waiting is shown as a plain register read.
    if (*index_ == kChipIdLow && idHigh_) {
      uint16_t id = uint16_t((*idHigh_ << 8) | value);
      add("chip ID " + hexValue(id, 4) + " read: " + (id == kF81216AId ? "F81216A" : "not an F81216A"));
      idHigh_.reset();
      return;
    }
    add("read register " + reg(*index_) + ": " + hexValue(value, 2));
  }

  // The index port of the last access that was decoded; empty until the first one.
  std::optional<uint16_t> port_;
  bool inConfig_ = false;
  bool keyPending_ = false;
  // The register chosen by the last index write. Leaving configuration mode does not clear it.
  std::optional<uint8_t> index_;
  std::optional<uint8_t> ldn_;
  std::optional<uint8_t> baseHigh_;
  std::optional<uint8_t> idHigh_;
};

}  // namespace

std::vector<std::string> decodeConfigAccesses(const std::vector<PortStep> &steps) {
  Decoder decoder;
  for (const PortStep &s : steps) {
    decoder.step(s);
  }
  decoder.finish();
  return decoder.lines;
}

}  // namespace sim
