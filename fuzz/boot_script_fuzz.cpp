// The boot-script writer driven by arbitrary call sequences: record
// widths and counts, closing at ready-to-lock, a module taking over inside
// SMM, SMM-side records, and a lock-box service that fails. Whatever the
// sequence, the table in memory and the table saved in the lock box stay
// well-formed, and nothing is written outside the allocations.
#include <memory>

#include "platform/boot_script.h"
#include "platform/platform_support.h"
#include "sim/boot_script_view.h"
#include "sim/firmware_tables.h"
#include "sim/lock_box_service.h"
#include "sim/smm_services.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  sim::NvStore nv;
  auto platform = std::make_unique<sim::Platform>(sim::BoardConfig{}, &nv);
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
        std::vector<uint8_t> bytes((size_t{1} << (width & 3)) * count + 1, 0x5A);
        platform->asImage(running->id, [&] { return BootScriptIoWrite(width, address, count, bytes.data()); });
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
        break;
      }
    }
  }
  checkState(*platform, sim::dxeScriptState(*platform));
  checkState(*platform, sim::smmScriptState(*platform));
  BootScriptForgetModuleState();
  PcdForgetProtocols();
  return 0;
}
