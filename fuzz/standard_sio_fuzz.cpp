// SPDX-License-Identifier: BSD-2-Clause-Patent
// A standard Super I/O child's EFI_SIO_PROTOCOL under a hostile caller:
// any sequence of RegisterAccess, GetResources, PossibleResources,
// SetResources and Modify calls with any register, value, resource list
// and modify table (up to its limit and beyond). Each caller buffer is a
// block of its exact size (a resource list ends at its end tag), so a read
// past it is caught. After every call the chip is out of configuration
// mode and was reached on its two ports only, a refused call touched
// neither the chip nor the boot script, the current resources are what
// the chip decodes, and the recorded writes replayed on a chip powered on
// afresh give the chip's register file.
#include <cstring>
#include <memory>
#include <vector>

#include "core/board_table.h"
#include "devices/protocol_install.h"
#include "platform/boot_script.h"
#include "platform/host_hardware.h"
#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/acpi_resources.h"
#include "sim/formats/boot_script_view.h"
#include "sim/formats/standard_sio_wire.h"
#include "sim/hardware/chip_f81216a.h"
#include "sim/hardware/io_bus.h"
#include "sim/images/host_image.h"
#include "sim/platform.h"

extern "C" HOST_HARDWARE gHostHardware;
VOID BootScriptForgetModuleState();
VOID PcdForgetProtocols();

namespace {

constexpr uint16_t kIndexPort = 0x4E;
constexpr uint8_t kUartLdn = 0;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

// UART 0's block with the standard Super I/O record for the bridge at
// 00:1F.0, and the end record.
const std::vector<uint8_t> kBoardTable = {0x00, 0x04, 0x01, 0x00, 0x10, 0x06, 0x01, 0x00, 0x1F, 0x00, 0xFF};

sim::Platform &resetPlatform() {
  static sim::NvStore nv;
  static sim::Platform *platform = [] {
    sim::BoardConfig board;
    board.lpcBridge = sim::PciLocation{0x00, 0x1F, 0x00};
    return new sim::Platform(board, &nv);
  }();
  platform->reset();
  return *platform;
}

// The driver's state as initialization leaves it, without the chip
// programmed: the built-in device table with UART 0 on logical device 0,
// the board table in a block of its size, recording off.
std::vector<SIO_DEVICE_ENTRY> gDeviceTable;
std::unique_ptr<uint8_t[]> gBoardTable;

void resetDriverState() {
  gHostHardware = sim::hostHardware();
  gSioChipContext = {0, 0x02, 0x16, kIndexPort, 0};
  gSioInitHoldsConfigMode = FALSE;
  gDeviceTable.assign(gSioBuiltInDeviceTable, gSioBuiltInDeviceTable + 5);
  gSioDeviceTable = gDeviceTable.data();
  gBoardTable.reset(new uint8_t[kBoardTable.size()]);
  std::memcpy(gBoardTable.get(), kBoardTable.data(), kBoardTable.size());
  gSioBoardTable = gBoardTable.get();
  gSioBoardTableEnd = gBoardTable.get() + kBoardTable.size();
}

// The writes recorded in the boot-script table, replayed in order on a
// copy of the chip powered on. The table only grows by appending, so each
// update reads just the records added since the last one, once it has seen
// that the bytes read before are still there unchanged and that no end
// record closed them; then the copy holds exactly what replaying the whole
// table from the start gives. A table that changed otherwise is read and
// replayed again from the start.
class ReplayedChip {
 public:
  explicit ReplayedChip(const sim::ChipF81216A &chip) : chip_(chip) { chip_.powerOn(); }

  // Brings the copy up to the table's records (all I/O writes of single
  // bytes to ports, read with the emulator's own reader); returns their
  // number.
  size_t update(const sim::Platform &platform) {
    std::optional<sim::ScriptStateView> state = sim::dxeScriptState(platform);
    check(state.has_value() && state->tableBase != 0);
    if (!seen_.empty()) {
      sim::ParsedScript added = sim::parseScriptRecordsFrom(platform, *state, static_cast<uint32_t>(seen_.size()));
      const uint8_t *table = reinterpret_cast<const uint8_t *>(state->tableBase);
      if (added.ok && !ended_ && std::memcmp(table, seen_.data(), seen_.size()) == 0) {
        take(added, table + seen_.size(), table + state->tableLength);
        return records_;
      }
    }
    chip_.powerOn();
    seen_.clear();
    records_ = 0;
    sim::ParsedScript parsed = sim::parseScriptRecordsFrom(platform, *state, 0);
    check(parsed.ok);
    const uint8_t *table = reinterpret_cast<const uint8_t *>(state->tableBase);
    take(parsed, table, table + state->tableLength);
    return records_;
  }

  const sim::ChipRegisterFile &registers() const { return chip_.registers(); }

 private:
  void take(const sim::ParsedScript &parsed, const uint8_t *from, const uint8_t *to) {
    for (const sim::ScriptIoWrite &write : parsed.writes) {
      check(write.width == 0 && write.address <= 0xFFFF);
      for (uint8_t value : write.data) {
        chip_.write(static_cast<uint16_t>(write.address), 1, value);
      }
    }
    records_ += parsed.writes.size();
    ended_ = parsed.ended;
    seen_.insert(seen_.end(), from, to);
  }

  sim::ChipF81216A chip_;
  std::vector<uint8_t> seen_;  // the table bytes replayed so far
  size_t records_ = 0;
  bool ended_ = false;
};

// What the chip decodes for the UART against the current resources, read
// with the emulator's own reader: one 16-bit I/O port descriptor of eight
// ports at a fixed base, and the IRQ (none when the chip's is not one of
// the sixteen). The child's own list has its checksum right; the
// caller's need not.
void checkCurrent(sim::Platform &platform, const uint8_t *list, size_t size, bool own) {
  check(list != nullptr);
  sim::AcpiResourceList parsed = sim::parseAcpiResources(list, size);
  check(parsed.ok && (parsed.checksumOk || !own) && !parsed.dependent && parsed.sets.size() == 1);
  const sim::AcpiResourceSet &set = parsed.sets[0];
  check(set.ports.size() == 1);
  const sim::AcpiIoPort &port = set.ports[0];
  check(port.minimum == port.maximum && port.length == 8 && port.decode16);
  sim::ChipF81216A &chip = *platform.chip();
  check(port.minimum == chip.reg(kUartLdn, 0x60) * 256 + chip.reg(kUartLdn, 0x61));
  uint8_t irq = chip.reg(kUartLdn, 0x70);
  check(irq < 16 ? set.irqs == std::vector<uint8_t>{irq} : set.irqs.empty());
}

// A resource list from the input: its bytes as given when the emulator
// reads them as a list, else with an end tag after them; nothing when
// neither is one. Or one of the combinations the child offers, built from
// the ACPI encodings.
std::vector<uint8_t> resourceList(Input &in) {
  uint8_t how = in.byte();
  if (how & 0x80) {
    static const uint16_t kBases[] = {0x03F8, 0x02F8, 0x03E8, 0x02E8};
    uint16_t base = kBases[how & 3];
    uint16_t mask = static_cast<uint16_t>(1u << ((how & 4) ? 4 : 3));
    std::vector<uint8_t> list = {0x47,
                                 0x01,
                                 static_cast<uint8_t>(base),
                                 static_cast<uint8_t>(base >> 8),
                                 static_cast<uint8_t>(base),
                                 static_cast<uint8_t>(base >> 8),
                                 0x01,
                                 0x08,
                                 0x22,
                                 static_cast<uint8_t>(mask),
                                 static_cast<uint8_t>(mask >> 8),
                                 0x79,
                                 in.byte()};
    return list;
  }
  std::vector<uint8_t> bytes;
  for (uint8_t length = how & 0x3F; length > 0 && in.more(); length--) {
    bytes.push_back(in.byte());
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    sim::AcpiResourceList parsed = sim::parseAcpiResources(bytes.data(), bytes.size());
    if (parsed.ok) {
      bytes.resize(parsed.size);
      return bytes;
    }
    bytes.insert(bytes.end(), {0x79, 0x00});
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  sim::Platform &platform = resetPlatform();
  sim::ImageRecord &image = platform.registerLinkedImage("MarlowbeckDxe", false);
  BootScriptForgetModuleState();
  PcdForgetProtocols();
  FirmwareServicesConstructor(image.handle, platform.systemTable());
  platform.asImage(image.id, [] { return BootScriptInitialize(); });
  resetDriverState();
  platform.asImage(image.id, [] {
    SioStartStandardSio();
    return EFI_SUCCESS;
  });
  std::vector<sim::HandleObject *> children = platform.handlesWith(sim::kSioProtocolGuid);
  check(children.size() == 1);
  void *interface = nullptr;
  check(platform.handleProtocol(children[0], sim::kSioProtocolGuid, &interface) == EFI_SUCCESS);
  const sim::SioCalls sio{static_cast<const sim::SioProtocol *>(interface)};
  sim::ChipF81216A &chip = *platform.chip();
  ReplayedChip replayed(chip);
  size_t records = replayed.update(platform);
  check(replayed.registers() == chip.registers());

  sim::ChipRegisterFile before;
  for (unsigned step = 0; in.more() && step < 32; step++) {
    platform.bus().clearTrace();
    size_t recordsBefore = records;
    before = chip.registers();
    EFI_STATUS status = EFI_SUCCESS;
    uint8_t op = in.byte();
    switch (op % 5) {
      case 0: {  // one register, read or written, through a one-byte block
        uint8_t reg = in.byte();
        std::unique_ptr<uint8_t> value(op & 0x80 ? nullptr : new uint8_t(in.byte()));
        status = platform.asImage(image.id, [&] { return sio.registerAccess((op & 0x40) != 0, reg, value.get()); });
        break;
      }
      case 1: {
        const uint8_t *list = nullptr;
        if (op & 0x80) {
          status = platform.asImage(image.id, [&] { return sio.sio->getResources(sio.self(), nullptr); });
          check(status == EFI_INVALID_PARAMETER);
          break;
        }
        status = platform.asImage(image.id, [&] { return sio.getResources(&list); });
        check(status == EFI_SUCCESS);
        checkCurrent(platform, list, 64, true);
        break;
      }
      case 2: {
        const uint8_t *list = nullptr;
        status = platform.asImage(image.id, [&] {
          return op & 0x80 ? sio.sio->possibleResources(sio.self(), nullptr) : sio.possibleResources(&list);
        });
        check(op & 0x80 ? status == EFI_INVALID_PARAMETER : status == EFI_SUCCESS);
        if (list != nullptr) {
          sim::AcpiResourceList parsed = sim::parseAcpiResources(list, 512);
          check(parsed.ok && parsed.checksumOk && parsed.dependent && !parsed.sets.empty());
        }
        break;
      }
      case 3: {  // a list in a block of its size, or none
        std::vector<uint8_t> bytes = resourceList(in);
        if (bytes.empty() && !(op & 0x80)) {
          break;
        }
        std::unique_ptr<uint8_t[]> list(bytes.empty() ? nullptr : new uint8_t[bytes.size()]);
        if (list) {
          std::memcpy(list.get(), bytes.data(), bytes.size());
        }
        status = platform.asImage(image.id, [&] { return sio.setResources(list.get()); });
        if (status == EFI_SUCCESS) {
          // What was taken is what the chip now decodes.
          checkCurrent(platform, list.get(), bytes.size(), false);
        }
        break;
      }
      case 4: {  // a table in a block of its size: up to 80 entries from the
                 // input, or a longer one repeating a pattern
        uint8_t count = in.byte();
        size_t entries = count < 80 ? count : 64 + count;
        std::unique_ptr<sim::SioRegisterModify[]> table(op & 0x80 ? nullptr : new sim::SioRegisterModify[entries]);
        if (table) {
          for (size_t i = 0; i < entries; i++) {
            table[i] = i < 80 ? sim::SioRegisterModify{in.byte(), in.byte(), in.byte()}
                              : sim::SioRegisterModify{0xF0, 0xFF, static_cast<uint8_t>(i)};
          }
        }
        status = platform.asImage(image.id, [&] { return sio.modify(table.get(), entries); });
        break;
      }
    }
    check(!chip.inConfigMode());
    check(gSioChipContext.RecordSwitch == 0);
    for (const sim::PortAccess &access : platform.bus().trace()) {
      check(access.port == kIndexPort || access.port == kIndexPort + 1);
    }
    records = replayed.update(platform);
    if (EFI_ERROR(status)) {
      check(platform.bus().trace().empty());
      check(records == recordsBefore);
      check(chip.registers() == before);
    }
    check(replayed.registers() == chip.registers());
  }

  // The child's resources after the calls.
  const uint8_t *list = nullptr;
  check(platform.asImage(image.id, [&] { return sio.getResources(&list); }) == EFI_SUCCESS);
  checkCurrent(platform, list, 64, true);

  platform.asImage(image.id, [] { return SioStopStandardSio(); });
  BootScriptForgetModuleState();
  PcdForgetProtocols();
  return 0;
}
