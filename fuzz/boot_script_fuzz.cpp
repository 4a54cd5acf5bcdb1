// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot-script writer driven by arbitrary call sequences: record
// widths and counts, closing at ready-to-lock, a module taking over inside
// SMM, SMM-side records, and a lock-box service that fails. Whatever the
// sequence, the table in memory and the table saved in the lock box stay
// well-formed, and nothing is written outside the allocations. Inputs whose
// first byte has its top bit set run on firmware without the boot-script
// PCDs that offers its own save-state writer, which may refuse records:
// there the writer's own table holds exactly the records the platform's
// writer took, and the writer sends nothing to the boot-script lock boxes.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "platform/boot_script.h"
#include "platform/platform_support.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/boot_script_view.h"
#include "sim/services/lock_box_service.h"
#include "sim/services/s3_save_state.h"
#include "sim/services/save_state_table.h"
#include "sim/services/smm_services.h"

VOID BootScriptForgetModuleState();
VOID PcdForgetProtocols();

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

// The data of one record: the bytes a record of `length` bytes takes and
// one more, the rest of the buffer poisoned, so that a read past them is
// caught as in an allocation of their size.
const uint8_t *recordData(size_t length) {
  static uint8_t buffer[8 * (255 + 45) + 1];
  ASAN_UNPOISON_MEMORY_REGION(buffer, sizeof buffer);
  std::memset(buffer, 0x5A, length + 1);
  ASAN_POISON_MEMORY_REGION(buffer + length + 1, sizeof buffer - length - 1);
  return buffer;
}

void startModule(sim::Platform &platform, sim::ImageRecord &image) {
  BootScriptForgetModuleState();
  PcdForgetProtocols();
  FirmwareServicesConstructor(image.handle, platform.systemTable());
  platform.asImage(image.id, [] { return BootScriptInitialize(); });
}

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void checkState(const sim::Platform &platform, const std::optional<sim::ScriptStateView> &state) {
  if (!state || state->tableBase == 0) {
    return;
  }
  check(state->tableBase + state->tablePages * 4096ull - 1 <= 0xFFFFFFFFull);
  check(state->tableLength + 3ull <= state->tablePages * 4096ull);
  std::vector<uint8_t> bytes = sim::scriptTableBytes(platform, *state);
  check(bytes.size() == state->tableLength);
  check(sim::parseBootScript(bytes.data(), bytes.size(), sim::ScriptEnd::Optional).ok);
}

// One platform of each kind for the whole run, reset before every input: a
// reset platform is a new one.
sim::Platform &resetPlatform(bool standard) {
  static sim::NvStore nv;
  static sim::Platform *seed = new sim::Platform(sim::BoardConfig{}, &nv);
  static sim::Platform *standardFirmware = [] {
    sim::BoardConfig board;
    board.bootScriptPcdsDeclared = false;
    board.s3SaveState = true;
    return new sim::Platform(board, &nv);
  }();
  sim::Platform *platform = standard ? standardFirmware : seed;
  platform->makeCurrent();
  platform->reset();
  return *platform;
}

// On firmware with its own writer, while only the module that gives it
// the records has run: that module's table (its own, found in its memory)
// holds the records the platform took, in order, and no lock-box request
// names the boot-script lock boxes, which are the platform writer's.
void checkPlatformWriter(const sim::Platform &platform, const sim::ImageRecord &module) {
  std::vector<uint8_t> table = platform.s3SaveState().table();
  sim::ParsedSaveStateTable taken = sim::parseSaveStateTable(table.data(), table.size());
  check(taken.ok);
  for (const sim::LockBoxMessage &message : const_cast<sim::Platform &>(platform).lockBox().messages()) {
    check(!sim::sameGuid(message.guid, sim::kScriptTableLockBox) &&
          !sim::sameGuid(message.guid, sim::kScriptTableCopyLockBox) &&
          !sim::sameGuid(message.guid, sim::kScriptTableAddressLockBox));
  }
  std::optional<sim::ScriptStateView> state = sim::privateScriptState(platform, module.id);
  if (!state || state->tableBase == 0) {
    check(taken.records.empty());
    return;
  }
  std::vector<uint8_t> bytes = sim::scriptTableBytes(platform, *state);
  sim::ParsedScript own = sim::parseBootScript(bytes.data(), bytes.size(), sim::ScriptEnd::Optional);
  check(own.ok && own.writes.size() == taken.records.size());
  for (size_t i = 0; i < own.writes.size(); i++) {
    const sim::ScriptIoWrite &a = own.writes[i];
    const sim::SaveStateRecord &b = taken.records[i];
    check(b.opcode == sim::kSaveStateIoWrite && a.width == b.width && a.count == b.count && a.address == b.address &&
          a.data == b.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  bool standard = size > 0 && (data[0] & 0x80) != 0;
  sim::Platform *platform = &resetPlatform(standard);
  sim::ImageRecord &dxe = platform->registerLinkedImage("Writer", false);
  sim::ImageRecord &smm = platform->registerLinkedImage("SmmWriter", true);
  sim::ImageRecord *running = &dxe;
  startModule(*platform, dxe);
  std::vector<uint8_t> readyToLock(8);

  for (unsigned step = 0; in.more() && step < 64; step++) {
    switch (in.byte() % 6) {
      case 0:
      case 1: {  // a record; counts up to 300 so that oversized data is tried
        uint32_t width = in.byte() & 7;
        uint16_t address = in.word();
        size_t count = in.byte() + (in.byte() & 1 ? 45 : 0);
        const uint8_t *bytes = recordData((size_t{1} << (width & 3)) * count);
        platform->asImage(running->id, [&] { return BootScriptIoWrite(width, address, count, bytes); });
        break;
      }
      case 2: {  // the platform announces DXE SMM ready-to-lock
        EFI_HANDLE handle = nullptr;
        platform->asImage(0, [&] {
          return platform->installProtocol(&handle, gEfiDxeSmmReadyToLockProtocolGuid, readyToLock.data());
        });
        break;
      }
      case 3:  // the module goes away and another one starts inside SMM
        if (running == &dxe) {
          platform->asImage(dxe.id, [] { return BootScriptDestructor(); });
          running = &smm;
          startModule(*platform, smm);
        }
        break;
      case 4:  // SMM ready-to-lock
        platform->asImage(0, [&] { return platform->smm().installProtocol(gEfiSmmReadyToLockProtocolGuid, nullptr); });
        break;
      case 5: {  // the lock-box service starts failing, or stops answering
        uint8_t how = in.byte();
        platform->lockBox().answerEveryMessageWith =
            how & 1 ? std::optional<EFI_STATUS>(EFI_ERROR_BIT | (how >> 1)) : std::nullopt;
        platform->lockBox().unanswered = (how & 2) != 0;
        platform->s3SaveState().refuseWith =
            how & 4 ? std::optional<EFI_STATUS>(EFI_ERROR_BIT | (how >> 3)) : std::nullopt;
        break;
      }
    }
  }
  checkState(*platform, sim::dxeScriptState(*platform));
  checkState(*platform, sim::smmScriptState(*platform));
  // Only the module that made the platform's records leaves the lock
  // boxes alone: a module inside SMM keeps a table of its own and saves it.
  if (standard && running == &dxe) {
    checkPlatformWriter(*platform, dxe);
  }
  BootScriptForgetModuleState();
  PcdForgetProtocols();
  return 0;
}
