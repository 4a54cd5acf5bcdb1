// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PE32+ loader of marlowbeck-sim --pe on any bytes, loaded as the tool
// loads a file and unloaded again (the image's code is never run): a
// refusal says why and leaves nothing mapped, an image it takes has its
// entry point and trap sites inside its own mapping, and once the image is
// gone so is the mapping. Every input is placed at one fixed address, so
// that the relocations move its bytes by the same distance in every run
// (a relocation may land in the relocation table itself, and then what
// the later blocks read depends on that distance). The address lies
// between AddressSanitizer's shadow memory (up to 0x10007FFF7FFF) and its
// heap (from 0x600000000000), below the executable (from 0x550000000000),
// the shared libraries and the kernel's other mappings, with room for an
// image of any size SizeOfImage can give (4 GiB); it is checked to be free
// after every input, so a run that could not use it fails instead of
// running other inputs.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/images/pe_loader.h"

namespace {

void *const kPlacement = reinterpret_cast<void *>(uintptr_t{0x500000000000});

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

bool inside(uint64_t address, uint64_t base, uint64_t size) { return address >= base && address - base < size; }

// msync refuses a range that is not mapped.
bool unmapped(void *page) {
  return msync(page, static_cast<size_t>(sysconf(_SC_PAGESIZE)), MS_ASYNC) != 0 && errno == ENOMEM;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  void *base = nullptr;
  {
    sim::LoadedPeImage image(bytes, kPlacement);
    if (!image.ok()) {
      check(image.error().rfind("PE image refused: ", 0) == 0 && image.error().size() < 256);
      check(image.base() == nullptr && image.entryPoint() == nullptr);
    } else {
      base = image.base();
      uint64_t start = reinterpret_cast<uint64_t>(base);
      check(base != nullptr && image.size() != 0);
      check(inside(reinterpret_cast<uint64_t>(image.entryPoint()), start, image.size()));
      for (uint64_t site : image.spinHintSites()) {
        check(inside(site, start, image.size()));
      }
      for (uint64_t site : image.cpuidSites()) {
        check(inside(site, start, image.size()));
      }
    }
  }
  check(unmapped(kPlacement) && (base == nullptr || unmapped(base)));
  return 0;
}
