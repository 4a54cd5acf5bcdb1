// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "setup_boot.h"

#include <link.h>

#include <cstring>
#include <memory>

#include "sim/firmware/firmware_volume.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/wire_formats.h"
#include "sim/images/host_image.h"
#include "sim/services/smm_services.h"

namespace fuzz {

namespace {

// UART 0's block: the device record, a selectable COM mode record (RS485)
// and a DOS name record "COM1", then the end record.
const std::vector<uint8_t> kBoardTable = {0x00, 0x04, 0x01, 0x00, 0x02, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01,
                                          'C',  'O',  'M',  '1',  0,    0,    0,    0,    0,    0,    0xFF};

// The image's writable data as the load left it (relocations applied,
// nothing of the driver run yet), outside the part the loader made
// read-only after relocating it.
class ImageData {
 public:
  explicit ImageData(const sim::LoadedHostImage &image) {
    Search search{reinterpret_cast<ElfW(Addr)>(image.base()), {}, {0, 0}};
    dl_iterate_phdr(collect, &search);
    for (const Range &range : search.writable) {
      for (const Range &part : withoutRange(range, search.readOnlyAfterLoad)) {
        saved_.push_back({part, std::vector<uint64_t>((part.end - part.begin) / sizeof(uint64_t))});
        copyWords(saved_.back().words.data(), reinterpret_cast<const uint64_t *>(part.begin),
                  saved_.back().words.size());
      }
    }
  }
  bool found() const { return !saved_.empty(); }
  void restore() const {
    for (const Saved &saved : saved_) {
      copyWords(reinterpret_cast<uint64_t *>(saved.range.begin), saved.words.data(), saved.words.size());
    }
  }

 private:
  struct Range {
    uintptr_t begin;
    uintptr_t end;
  };
  struct Search {
    ElfW(Addr) base;
    std::vector<Range> writable;
    Range readOnlyAfterLoad;
  };
  struct Saved {
    Range range;
    std::vector<uint64_t> words;
  };

  static int collect(struct dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<Search *>(data);
    if (info->dlpi_addr != search->base) {
      return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
      const ElfW(Phdr) &header = info->dlpi_phdr[i];
      Range range{info->dlpi_addr + header.p_vaddr, info->dlpi_addr + header.p_vaddr + header.p_memsz};
      if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0) {
        search->writable.push_back(range);
      } else if (header.p_type == PT_GNU_RELRO) {
        search->readOnlyAfterLoad = range;
      }
    }
    return 1;
  }

  // The whole words of `range` outside `hole`.
  static std::vector<Range> withoutRange(Range range, Range hole) {
    std::vector<Range> parts;
    auto add = [&](uintptr_t begin, uintptr_t end) {
      begin = (begin + sizeof(uint64_t) - 1) & ~(sizeof(uint64_t) - 1);
      end &= ~(sizeof(uint64_t) - 1);
      if (begin < end) {
        parts.push_back({begin, end});
      }
    };
    if (hole.end <= range.begin || hole.begin >= range.end) {
      add(range.begin, range.end);
    } else {
      add(range.begin, hole.begin);
      add(hole.end, range.end);
    }
    return parts;
  }

  // The data holds the redzones AddressSanitizer keeps between the image's
  // globals, so it is copied past the sanitizer: in blocks the compiler
  // expands in place (a memcpy call would be the sanitizer's, which checks
  // the range), the last words one by one.
  __attribute__((no_sanitize("address"))) static void copyWords(uint64_t *to, const uint64_t *from, size_t count) {
    constexpr size_t kBlockWords = 8;
    size_t i = 0;
    for (; i + kBlockWords <= count; i += kBlockWords) {
      __builtin_memcpy_inline(to + i, from + i, kBlockWords * sizeof(uint64_t));
    }
    for (; i < count; i++) {
      __builtin_memcpy_inline(to + i, from + i, sizeof(uint64_t));
    }
  }

  std::vector<Saved> saved_;
};

struct SetupImage {
  sim::LoadedHostImage image{MARLOWBECK_FUZZ_SETUP_IMAGE};
  ImageData initial{image};
};

SetupImage &setupImage() {
  static SetupImage *loaded = [] {
    auto *setup = new SetupImage;
    if (!setup->image.ok() || !setup->initial.found()) {
      __builtin_trap();  // the fuzz build's setup image is missing or not found among the loaded objects
    }
    return setup;
  }();
  return *loaded;
}

sim::BoardConfig setupBoardConfig() {
  sim::BoardConfig board;
  board.boardTable = kBoardTable;
  board.ownVolume.push_back(sim::ssdtFile({sim::sampleSsdt()}));
  board.presetTscFrequencyTable = board.tscHz;
  return board;
}

sim::NvStore &nvStore() {
  static sim::NvStore *nv = new sim::NvStore;
  return *nv;
}

bool boardReset = false;  // by endSetupBoot, since the last boot

}  // namespace

sim::Platform &setupBoard() {
  static sim::Platform *platform = new sim::Platform(setupBoardConfig(), &nvStore());
  setupImage();
  return *platform;
}

SetupBootResult bootSetupImage(const std::optional<std::vector<uint8_t>> &variable) {
  sim::Platform &platform = setupBoard();
  SetupImage &setup = setupImage();
  if (!boardReset) {
    platform.reset();
  }
  boardReset = false;
  nvStore().erase(sim::kSetupVariableName, sim::kSetupFormSetGuid);
  if (variable) {
    nvStore().set(sim::kSetupVariableName, sim::kSetupFormSetGuid, sim::kSetupVariableAttributes, *variable);
  }

  SetupBootResult result;
  sim::ImageRecord &record = platform.registerLinkedImage("MarlowbeckDxeSetup", false);
  record.loadedImage.ImageBase = setup.image.base();
  record.loadedImage.ImageSize = setup.image.size();
  setup.initial.restore();
  setup.image.connectHardware();
  sim::EntryPoint entry = setup.image.entryPoint();
  result.entryStatus = platform.asImage(record.id, [&] { return entry(record.handle, platform.systemTable()); });
  record.entryStatus = result.entryStatus;
  if (EFI_ERROR(result.entryStatus)) {
    platform.unloadImage(record);
  }

  sim::SmmEnvironment &smm = platform.smm();
  platform.installPlatformProtocol(gEfiDxeSmmReadyToLockProtocolGuid, smm.dxeSmmReadyToLockInterface());
  platform.asImage(0,
                   [&] { return smm.installProtocol(gEfiSmmReadyToLockProtocolGuid, smm.smmReadyToLockInterface()); });
  platform.signalGroup(gEfiEventGroupReadyToBootGuid);
  result.s3 = sim::s3Resume(platform);
  return result;
}

void endSetupBoot() {
  nvStore().erase(sim::kSetupVariableName, sim::kSetupFormSetGuid);
  setupBoard().reset();
  boardReset = true;
}

std::optional<std::vector<uint8_t>> storedSetupVariable() {
  const sim::Variable *variable = nvStore().get(sim::kSetupVariableName, sim::kSetupFormSetGuid);
  if (variable == nullptr) {
    return std::nullopt;
  }
  return variable->data;
}

std::vector<uint8_t> createdSetupVariable() {
  std::vector<uint8_t> v(kSetupVariableSize, 0);
  v[3] = 0x01;                 // Records[0].Type: UART
  v[5] = 1;                    // Records[0].Mode: Enable
  v[6] = 0xE8, v[7] = 0x03;    // base 0x3E8
  v[10] = 4;                   // IRQ 4
  v[18] = 0xF8, v[19] = 0x02;  // Records[1]: Disable, 0x2F8, IRQ 3
  v[22] = 3;
  v[30] = 0xE8, v[31] = 0x03;  // Records[2]: Disable, 0x3E8, IRQ 4
  v[34] = 4;
  v[42] = 0xE8, v[43] = 0x02;  // Records[3]: Disable, 0x2E8, IRQ 3
  v[46] = 3;
  v[56] = 38;  // Records[4]: watchdog off, 38 counts of seconds
  v[60] = 3;   // DeviceCount
  v[61] = 1;   // ComType[0]: RS485
  return v;
}

}  // namespace fuzz
